#include "protocol/ReplyScreen.h"

#include "protocol/ScreenedReply.h"

#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/ReplyParser.h"

#include <algorithm>
#include <span>

namespace {

// Shorter records (sender and data counted) do not hold an envelope.
constexpr int kMinimumCount = 7;

ReplyRejection ScreenFields(ScreenedReply& into, const std::array<uint8_t, 4>& sender,
                            uint8_t oemCode) {
    const auto frame = into.Frame();
    switch (frame[kFrameCommandOffset]) {
    case CMD_SEARCH: {
        into.search = ParseSearchReply(frame, sender);
        if (!into.search)
            return ReplyRejection::Fields;
        return into.search->hasExtension && into.search->oemCode != oemCode
                   ? ReplyRejection::ForeignOem
                   : ReplyRejection::None;
    }
    case CMD_LOGIN:
    case CMD_SET_PASSWORD:
    case CMD_LOGOUT_RESET:
        return ParseStatusReply(frame) ? ReplyRejection::None : ReplyRejection::Fields;
    case CMD_TRANSMIT_DATA:
        return ParseTransmitReply(frame) ? ReplyRejection::None : ReplyRejection::Fields;
    default:
        return ReplyRejection::CommandCode;
    }
}

ReplyRejection Screen(const RECVDATA& record, int count, uint8_t oemCode, ScreenedReply& into) {
    into.frameLength = -1;
    into.checked = false;
    into.search.reset();
    if (count < kMinimumCount)
        return ReplyRejection::Unwrap;
    // A fixed transaction: the default one would reseed the shared generator.
    into.frameLength = CDeviceManager(1).Unwrap(record.Data(), count, into.frame);
    if (into.frameLength < 0)
        return ReplyRejection::Unwrap;
    if (CheckFrame(into.Frame()) != 1)
        return ReplyRejection::Checksum;
    into.checked = true;
    std::array<uint8_t, 4> sender{};
    std::ranges::copy(record.Sender(), sender.begin());
    return ScreenFields(into, sender, oemCode);
}

} // namespace

ReplyRejection ScreenReply(const ReceivedDatagram& datagram, uint8_t oemCode) {
    ScreenedReply screened;
    return ScreenReply(datagram, oemCode, screened);
}

ReplyRejection ScreenReply(const ReceivedDatagram& datagram, uint8_t oemCode, ScreenedReply& into) {
    return ScreenRecord(datagram.record, datagram.Count(), oemCode, into);
}

ReplyRejection ScreenRecord(const RECVDATA& record, int count, uint8_t oemCode,
                            ScreenedReply& into) {
    into.rejection = Screen(record, count, oemCode, into);
    return into.rejection;
}

const char* RejectionName(ReplyRejection rejection) {
    switch (rejection) {
    case ReplyRejection::None:
        return "accepted";
    case ReplyRejection::Unwrap:
        return "not unwrapped";
    case ReplyRejection::Checksum:
        return "bad checksum";
    case ReplyRejection::Fields:
        return "fields past the frame";
    case ReplyRejection::CommandCode:
        return "command code outside 1 to 5";
    case ReplyRejection::ForeignOem:
        return "foreign OEM code";
    }
    return "unknown";
}
