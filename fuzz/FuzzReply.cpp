// A received datagram through everything reply processing does with it:
// unwrap, check, and read the fields of every reply kind.
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/LogText.h"
#include "protocol/Records.h"
#include "protocol/ReplyParser.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::array<uint8_t, 4> sender{198, 18, 1, 1};
    const ReceivedDatagram datagram = ReceivedDatagram::FromDatagram(sender, 5000, {data, size});
    std::array<uint8_t, RECVDATA::kDataCapacity> frame{};
    const int length = CDeviceManager(1).Unwrap(datagram.record.Data(), datagram.Count(), frame);
    if (length < 0)
        return 0;
    const auto bytes = std::span<const uint8_t>(frame).first(static_cast<size_t>(length));
    (void)HexText(bytes);
    (void)RequestLogText({data, size});
    if (CheckFrame(bytes) < 0)
        return 0;
    (void)ParseSearchReply(bytes, sender);
    (void)ParseStatusReply(bytes);
    (void)ParseTransmitReply(bytes);
    return 0;
}
