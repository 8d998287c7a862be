#pragma once
// The command line's side of the wire: one UDP socket bound to the next free
// local port from 12345 on, the search, and one exchange per request with a
// controller found by it. Requests go to the limited broadcast address like
// the module's, and the answers come back to this run's own port, so a window
// or another run beside this one never takes them; a reply counts only when
// it comes from the controller's own address and names its CPU ID. Every
// wait is bounded.
//
// Replies take the module's receive path: its receive thread empties the
// socket in batches and screens out junk. Search replies are queued for the
// searching thread, so that the tens of thousands of replies of a large
// plant's search are taken off the socket as fast as they come; every other
// reply is handed, on the receive thread, to the exchange that awaits it,
// found by the CPU ID it names. So exchanges with many controllers may run
// at once, one thread each, every controller's own in order.

#include "RetransmitTimer.h"
#include "protocol/ReplyMatcher.h"
#include "protocol/ReplyParser.h"
#include "transport/DatagramQueue.h"
#include "transport/ReceiveThread.h"
#include "transport/UdpSocket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct LinkTiming {
    static constexpr int kMostSearchRounds = 100;
    // A search request at once and one each tick after it, `searchRounds` in
    // all; the listing ends a tick after the last.
    std::chrono::milliseconds searchTick{1000};
    int searchRounds = 3;
    // A request is sent again after the retransmission timer's wait, for
    // attempts x replyWait in all before it is given up.
    std::chrono::milliseconds replyWait{1000};
    int attempts = 3;
};

// Told of each controller a search lists; true when the search has what it
// needs and may end.
using SearchFound = std::function<bool(const DeviceInfo&)>;

// Told while a search runs, about every kSearchReportPeriod: the time since
// it started, the controllers listed so far.
using SearchObserver = std::function<void(std::chrono::milliseconds elapsed, size_t listed)>;
inline constexpr std::chrono::milliseconds kSearchReportPeriod{200};

// What became of one request.
enum class ExchangeOutcome {
    Answered, // a matching reply came; see its status
    NoAnswer, // every attempt went unanswered
    SendFailed,
    BuildFailed,
};

struct ExchangeResult {
    ExchangeOutcome outcome = ExchangeOutcome::NoAnswer;
    uint8_t status = 0;        // the reply's status byte
    std::vector<uint8_t> data; // a transmit reply's page data
    int sendError = 0;         // errno of a failed send
};

// A search of the whole plant sends its rounds a second apart. A search for
// named controllers (named) ends as soon as `found` says it has them, and
// while they are missing sends its broadcast again whenever the replies have
// stopped for two round trips of its first reply (10 ms at least), doubled
// after each send that listed nothing new, up to a tick, within the time of
// its rounds: a lost reply costs a retransmission, not a second. stop is asked at least every 50
// ms: true ends the search at once.
struct SearchControl {
    SearchFound found;
    SearchObserver observe;
    std::function<bool()> stop;
    bool named = false;
};

class CControllerLink final : private CDatagramSink {
public:
    explicit CControllerLink(LinkTiming timing = {}) : m_timing(timing) {}
    ~CControllerLink() override { m_receiver.Stop(); }
    CControllerLink(const CControllerLink&) = delete;
    CControllerLink& operator=(const CControllerLink&) = delete;

    // Binds to adapterIp (any local address when empty) on the next free
    // port from g_nNextLocalPort on, and starts receiving. 0, or -1 and why
    // not.
    int Open(const std::string& adapterIp, std::string& error);
    uint16_t LocalPort() const { return m_socket.LocalPort(); }

    // One search: the rounds and ticks of the timing. Replies of another OEM
    // code are dropped (those without the model extension carry none), and
    // each CPU ID is listed once, in the order the replies came. When
    // `enough` says so of a listed device, the search ends early.
    std::vector<DeviceInfo> Search(uint8_t oemCode, const SearchFound& enough = {},
                                   const SearchObserver& observe = {});
    std::vector<DeviceInfo> Search(uint8_t oemCode, const SearchControl& control);
    // Whether the last search ended by its stop.
    bool SearchStopped() const { return m_bSearchStopped; }

    // The exchanges below may run on many threads at once, each with another
    // controller. Each returns when it has its answer or gives up.

    ExchangeResult Login(const DeviceInfo& device, std::string_view user,
                         std::string_view password);
    // Sent once: a change that took but whose answer was lost would be
    // refused when repeated, as its old pair no longer logs in.
    ExchangeResult SetPassword(const DeviceInfo& device, std::string_view oldUser,
                               std::string_view oldPassword, std::string_view newUser,
                               std::string_view newPassword);
    // Sends a page request (0D, command, ...) and waits for the page reply
    // answering the same page command.
    ExchangeResult Transmit(const DeviceInfo& device, std::span<const uint8_t> pageRequest);
    // parameter 0 reboots the controller, 1 logs out.
    ExchangeResult LogoutReset(const DeviceInfo& device, int parameter);

private:
    struct Reply {
        std::array<uint8_t, 4> sender{};
        std::vector<uint8_t> frame; // checked
    };
    // An exchange waiting for its reply, known by the CPU ID it is sent to
    // and by the controller's address. Its matcher ties each reply to its
    // request; a request sent again is one request.
    struct Awaited {
        explicit Awaited(std::chrono::milliseconds timeout) : matcher(timeout) {}
        const DeviceInfo* device = nullptr;
        CReplyMatcher matcher;
        CReplyMatcher::RequestId request = 0;
        std::condition_variable arrived;
        std::deque<std::vector<uint8_t>> frames; // matched, not yet looked at
    };
    static uint32_t AddressKey(const std::array<uint8_t, 4>& address);

    // Receive thread: search replies to the search's queue, the others to
    // the exchange awaiting them.
    void OnDatagrams(std::span<const ReceivedDatagram> datagrams) override;
    void Route(const ReceivedDatagram& datagram);

    // Sends the frame until a reply that `accept` takes comes, again after
    // each of the retransmission timer's waits (once only when !resend),
    // for attempts x replyWait in all.
    ExchangeResult Exchange(const DeviceInfo& device, const CReplyMatcher::Request& request,
                            std::span<const uint8_t> frame, const char* logFormat,
                            const std::function<bool(const Reply&, ExchangeResult&)>& accept,
                            bool resend = true);
    int StartReceiving(std::string& error);
    bool Send(std::span<const uint8_t> frame, const char* logFormat, int& error);
    // The next checked search reply before the deadline, or none.
    std::optional<Reply> Receive(std::chrono::steady_clock::time_point deadline);
    // The same, also when the deadline has passed: then among the replies
    // already queued.
    std::optional<Reply> NextReply(std::chrono::steady_clock::time_point deadline);
    // The search reply's device when it is to be listed: of our OEM code,
    // its CPU ID not yet in `listed` (which it then joins).
    std::optional<DeviceInfo> NewDevice(const Reply& reply, uint8_t oemCode,
                                        std::unordered_set<std::string>& listed) const;

    LinkTiming m_timing;
    CUdpSocket m_socket;
    std::atomic<uint16_t> m_wTransaction{0};
    // The receive thread screens search replies by the OEM code of the
    // search under way.
    std::atomic<uint8_t> m_byOemCode{0};
    bool m_bSearchStopped = false;
    std::atomic<bool> m_bSearching{false}; // search replies are queued only then
    CRetransmitTimer m_retransmit;
    std::mutex m_awaitedLock; // guards the two below and every Awaited's matcher and frames
    std::unordered_map<std::string, Awaited*> m_awaited;
    std::unordered_multimap<uint32_t, Awaited*> m_awaitedAt; // by the controller's address
    CDatagramQueue m_replies;                                // search replies
    CReceiveThread m_receiver; // last: it stops before the queue and the socket go
};
