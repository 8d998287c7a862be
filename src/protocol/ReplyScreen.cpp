/*
 * Decides whether a received datagram is worth passing on by taking it apart in stages and naming
 * the first stage that fails. ScreenReply unwraps the datagram into a local buffer, checks the
 * frame and hands it to ScreenFields, which picks a parser by command code and discards what was
 * read. The order matters, since each stage relies on the one before.
 */
#include "protocol/ReplyScreen.h"

#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/ReplyParser.h"

#include <algorithm>
#include <span>

namespace {

// Shorter records (sender and data counted) do not hold an envelope.
constexpr int kMinimumCount = 7;

ReplyRejection ScreenFields(std::span<const uint8_t> frame, const std::array<uint8_t, 4>& sender,
                            uint8_t oemCode) {
    switch (frame[kFrameCommandOffset]) {
    case CMD_SEARCH: {
        const auto info = ParseSearchReply(frame, sender);
        if (!info)
            return ReplyRejection::Fields;
        // A foreign code rejects the reply only when the extension is present; without it the OEM
        // code is not compared and the reply passes.
        return info->hasExtension && info->oemCode != oemCode ? ReplyRejection::ForeignOem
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

} // namespace

ReplyRejection ScreenReply(const ReceivedDatagram& datagram, uint8_t oemCode) {
    const int count = datagram.Count();
    if (count < kMinimumCount)
        return ReplyRejection::Unwrap;
    std::array<uint8_t, RECVDATA::kDataCapacity> work{};
    // A fixed transaction: the default one would reseed the shared generator.
    const int length = CDeviceManager(1).Unwrap(datagram.record.Data(), count, work);
    // Must come before the cast below, which would turn a negative length into a huge size_t.
    if (length < 0)
        return ReplyRejection::Unwrap;
    const auto frame = std::span<const uint8_t>(work).first(static_cast<size_t>(length));
    // Any result but 1 is a refusal; the parsers require a frame that passed here.
    if (CheckFrame(frame) != 1)
        return ReplyRejection::Checksum;
    std::array<uint8_t, 4> sender{};
    std::ranges::copy(datagram.record.Sender(), sender.begin());
    return ScreenFields(frame, sender, oemCode);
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
