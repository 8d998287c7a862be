#pragma once
// The controllers one simulator plays, and the way a received datagram finds
// them: a broadcast reaches every controller, a datagram to a controller's
// own address reaches every controller at that address (new controllers
// all come with the same one), and a targeted request is answered by the
// controller it names alone. Pure logic over byte buffers; the socket
// lives in CSimServer.

#include "Controller.h"
#include "RequestFrame.h"
#include "RequestHandlers.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct PlantCounts {
    uint64_t datagrams = 0;
    std::array<uint64_t, kRequestKindCount> requests{};   // handled, by kind
    std::array<uint64_t, kRequestFaultCount> malformed{}; // by fault; [None] unused
    uint64_t unaddressed = 0; // well formed, but sent to an address no controller has
    uint64_t replies = 0;

    uint64_t MalformedTotal() const;
};

// What became of one datagram.
struct DatagramOutcome {
    RequestFault fault = RequestFault::None;
    std::optional<RequestKind> kind; // set when the request was handled
    uint64_t replies = 0;
};

class CPlant {
public:
    using ReplySink = std::function<void(const CController&, std::span<const uint8_t> frame)>;

    explicit CPlant(std::vector<CController> controllers);

    void SetRebootSilence(std::chrono::milliseconds silence) { m_rebootSilence = silence; }

    // Handles one received datagram. Every reply frame goes to the sink with
    // the controller that answers, in the controllers' order.
    DatagramOutcome HandleDatagram(std::span<const uint8_t> datagram, ClientEndpoint requester,
                                   uint32_t destination, SimClock::time_point now,
                                   const ReplySink& sink);

    const std::vector<CController>& Controllers() const { return m_controllers; }
    const PlantCounts& Counts() const { return m_counts; }

private:
    // The positions of the controllers a datagram to destination reaches.
    std::span<const size_t> Reached(uint32_t destination) const;
    // The controllers a request reaches; a request naming a CPU ID goes only
    // to those holding it, found by hash, so that its cost does not grow with
    // the plant.
    void CollectTargets(std::span<const size_t> reached, uint32_t destination,
                        const RequestHandler& handler, const RequestFields& fields,
                        std::vector<CController*>& targets);

    std::vector<CController> m_controllers;
    std::vector<size_t> m_everyPosition;
    std::unordered_map<uint32_t, std::vector<size_t>> m_byAddress; // in the controllers' order
    // Each CPU ID's controllers, in the controllers' order.
    std::unordered_map<std::string, std::vector<size_t>> m_byCpuId;
    std::vector<CController*> m_targets; // reused by every datagram
    std::chrono::milliseconds m_rebootSilence{0};
    PlantCounts m_counts;
};
