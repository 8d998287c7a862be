#include "Plant.h"

#include "PagePack.h"
#include "ReplyFrame.h"
#include "RequestHandlers.h"

#include <numeric>
#include <utility>

namespace {

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

// The controllers know no netmask of their own; an address ending in .255
// that is none of theirs is taken as a directed broadcast.
bool IsBroadcast(uint32_t destination) {
    return destination == kLimitedBroadcast || (destination & 0xFF) == 0xFF;
}

bool IsBlockWrite(const RequestHandler& handler, const RequestFields& fields) {
    PagePack pack;
    // A pack that does not parse is no block write, so it cannot set off the reboot in
    // HandleDatagram.
    return handler.kind == RequestKind::Transmit && ParsePagePack(fields.block, pack) &&
           pack.command == kPageCommandWrite;
}

} // namespace

uint64_t PlantCounts::MalformedTotal() const {
    // The start value also sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(malformed.begin(), malformed.end(), uint64_t{0});
}

CPlant::CPlant(std::vector<CController> controllers) : m_controllers(std::move(controllers)) {
    m_everyPosition.resize(m_controllers.size());
    std::iota(m_everyPosition.begin(), m_everyPosition.end(), size_t{0});
    for (size_t i = 0; i < m_controllers.size(); ++i) {
        m_byAddress[m_controllers[i].m_nAddress].push_back(i);
        m_byCpuId[m_controllers[i].m_strCpuId].push_back(i);
    }
}

void CPlant::CollectTargets(std::span<const size_t> reached, uint32_t destination,
                            const RequestHandler& handler, const RequestFields& fields,
                            std::vector<CController*>& targets) {
    targets.clear();
    if (!handler.targeted) {
        for (const size_t position : reached)
            targets.push_back(&m_controllers[position]);
        return;
    }
    const auto holders = m_byCpuId.find(std::string(fields.target));
    if (holders == m_byCpuId.end())
        return;
    // A controller's own address reaches the controllers there; any other
    // that reaches some reaches them all.
    const bool toAddress = m_byAddress.contains(destination);
    for (const size_t index : holders->second) {
        if (!toAddress || m_controllers[index].m_nAddress == destination)
            targets.push_back(&m_controllers[index]);
    }
}

std::span<const size_t> CPlant::Reached(uint32_t destination) const {
    if (const auto found = m_byAddress.find(destination); found != m_byAddress.end())
        return found->second;
    if (IsBroadcast(destination))
        return m_everyPosition;
    return {};
}

DatagramOutcome CPlant::HandleDatagram(std::span<const uint8_t> datagram, ClientEndpoint requester,
                                       uint32_t destination, SimClock::time_point now,
                                       const ReplySink& sink) {
    ++m_counts.datagrams;
    DatagramOutcome outcome;

    std::array<uint8_t, kMaxRequestDatagram> frameBuffer{};
    RequestFrame frame;
    RequestFields fields;
    const RequestHandler* handler = nullptr;
    outcome.fault = OpenRequest(datagram, frameBuffer, frame);
    if (outcome.fault == RequestFault::None) {
        handler = FindRequestHandler(frame.code);
        if (handler == nullptr)
            outcome.fault = RequestFault::Code;
        else if (!ReadRequestFields(*handler, frame.fields, fields))
            outcome.fault = RequestFault::Fields;
    }
    if (outcome.fault != RequestFault::None) {
        ++m_counts.malformed[static_cast<size_t>(outcome.fault)];
        return outcome;
    }

    const std::span<const size_t> reached = Reached(destination);
    if (reached.empty()) {
        ++m_counts.unaddressed;
        return outcome;
    }

    const auto kindIndex = static_cast<size_t>(handler->kind);
    const RequestContext context{requester, now, m_rebootSilence};
    CollectTargets(reached, destination, *handler, fields, m_targets);
    const bool anyTarget = !m_targets.empty();
    for (CController* target : m_targets) {
        CController& controller = *target;
        ++controller.m_counts.requests[kindIndex];
        controller.m_counts.NoteArrival(handler->kind, now);
        if (controller.m_bSilentOnWrite && IsBlockWrite(*handler, fields))
            controller.Reboot(SimClock::time_point::max());
        if (controller.IsSilent(now)) {
            ++controller.m_counts.silenced;
            continue;
        }
        ReplyBuffer buffer{};
        ByteWriter reply = BeginReply(buffer, frame.code, frame.transaction);
        handler->answer(controller, fields, context, reply);
        if (const size_t size = FinishReply(reply, buffer); size > 0) {
            ++outcome.replies;
            sink(controller, std::span(buffer).first(size));
        }
    }
    if (!anyTarget) {
        outcome.fault = RequestFault::Target;
        ++m_counts.malformed[static_cast<size_t>(RequestFault::Target)];
        return outcome;
    }
    outcome.kind = handler->kind;
    ++m_counts.requests[kindIndex];
    m_counts.replies += outcome.replies;
    return outcome;
}
