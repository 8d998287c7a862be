// Any datagram a simulated controller may receive, through everything the
// simulator does with it: envelope, frame, the fields of every request kind,
// and the replies. Every reply must be one the module reads back: a reply
// frame that checks, fields that parse, and page data that decodes.
//
// The first input byte chooses how the rest becomes a datagram, so that the
// handlers behind each checksum are reached too: the datagram itself; a
// frame body (code, transaction, fields) given its length field and
// checksum, with the transaction and target put in or not; a page request that the module's
// transmit operation packs; or a parameter block written with its block checksum. It also chooses
// the target of a transmit, and whether the datagram is broadcast or sent to one controller's
// address.
#include "Plant.h"
#include "ReplyFrame.h"
#include "config/EthernetParams.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/ReplyParser.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr ClientEndpoint kRequester{0xC6120001, 12345}; // 198.18.0.1
constexpr uint32_t kFirstController = 0xC6120101;       // 198.18.1.1
constexpr uint32_t kBroadcast = 0xFFFFFFFF;
constexpr size_t kReplyEnvelopeRoom = kMaxReplyFrame + kEnvelopeHeaderSize;
constexpr size_t kPageRequestRoom = 512;
// Short texts, so that the fuzzer finds them: a login is one compare away.
const char* const kCpuIds[] = {"A1", "B2"};

enum InputKind : uint8_t { Raw, FrameBody, PageRequest, WrittenBlock };
constexpr uint8_t kInputKindMask = 0x03;
constexpr uint8_t kCompactTarget = 0x04;
constexpr uint8_t kSendToOne = 0x08;
// A frame body that is aimed: the transaction and the target's CPU ID are
// put in after the code, so that the rest starts at the command's own fields.
constexpr uint8_t kAimed = 0x10;

// One controller of each family; the requester is logged in to the first
// only, so that a transmit meets both answers.
std::vector<CController> Controllers() {
    std::vector<CController> controllers(2);
    for (uint8_t family : {kFamilyFull, kFamilyCompact}) {
        CController& controller = controllers[family];
        controller.m_strCpuId = kCpuIds[family];
        controller.m_strName = "PLC";
        controller.m_nAddress = kFirstController + family;
        controller.m_byFamily = family;
        controller.m_byModel = family;
        controller.m_strUser = "u";
        controller.m_strPassword = "p";
        controller.m_block = CController::DefaultBlock(family, controller.m_mac);
    }
    controllers[0].m_loggedIn.push_back(kRequester);
    return controllers;
}

std::vector<uint8_t> Wrapped(std::span<const uint8_t> frame) {
    std::vector<uint8_t> envelope(frame.size() + 3);
    const int size = CDeviceManager(1).Wrap(frame, envelope);
    envelope.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return envelope;
}

// The body as a module frames a request: length field (the bytes after it),
// the body, CRC-16/MODBUS low byte first; then the envelope.
std::vector<uint8_t> FramedAndWrapped(std::span<const uint8_t> body) {
    std::vector<uint8_t> frame(2);
    frame.insert(frame.end(), body.begin(), body.end());
    const uint16_t crc = Crc16Modbus(std::span(frame).subspan(2));
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame[0] = static_cast<uint8_t>((frame.size() - 2) >> 8);
    frame[1] = static_cast<uint8_t>(frame.size() - 2);
    return Wrapped(frame);
}

// A page request in the transmit request that the module sends for it.
std::vector<uint8_t> Transmitted(std::span<const uint8_t> pageRequest, const char* target) {
    std::array<uint8_t, kPageRequestRoom> padded{};
    if (pageRequest.size() > padded.size())
        return {};
    std::copy(pageRequest.begin(), pageRequest.end(), padded.begin());
    const CDeviceManager manager(0x1234, target, 1);
    std::array<uint8_t, kPageRequestRoom> pack{};
    int packLength = 0;
    if (manager.PackPageRequest(padded, pack, packLength) != 1)
        return {};
    std::array<uint8_t, kPageRequestRoom> frame{};
    const int size =
        manager.BuildTransmit(std::span(pack).first(static_cast<size_t>(packLength)), frame);
    return size > 0 ? Wrapped(std::span(frame).first(static_cast<size_t>(size)))
                    : std::vector<uint8_t>{};
}

// The block in a write page request with its block checksum.
std::vector<uint8_t> WritePageRequest(std::span<const uint8_t> block) {
    std::vector<uint8_t> request = {kPageRequestTag,
                                    0x00,
                                    0x20,
                                    static_cast<uint8_t>((block.size() + 2) >> 8),
                                    static_cast<uint8_t>(block.size() + 2),
                                    0,
                                    0,
                                    0};
    request.insert(request.end(), block.begin(), block.end());
    const uint16_t crc = ParamBlockCrc(block);
    request.push_back(static_cast<uint8_t>(crc));
    request.push_back(static_cast<uint8_t>(crc >> 8));
    return request;
}

// The code, the transaction and the target's CPU ID as a text, then the
// rest of the body.
std::vector<uint8_t> Aimed(std::span<const uint8_t> body, const char* target) {
    if (body.empty())
        return {};
    const std::string_view cpuId = target;
    std::vector<uint8_t> aimed = {body[0], 0x12, 0x34, static_cast<uint8_t>(cpuId.size())};
    aimed.insert(aimed.end(), cpuId.begin(), cpuId.end());
    aimed.insert(aimed.end(), body.begin() + 1, body.end());
    return aimed;
}

std::vector<uint8_t> MakeDatagram(uint8_t mode, std::span<const uint8_t> rest) {
    const char* target = kCpuIds[(mode & kCompactTarget) != 0 ? 1 : 0];
    switch (mode & kInputKindMask) {
    case FrameBody:
        return FramedAndWrapped((mode & kAimed) != 0
                                    ? Aimed(rest, target)
                                    : std::vector<uint8_t>(rest.begin(), rest.end()));
    case PageRequest:
        return Transmitted(rest, target);
    case WrittenBlock:
        return Transmitted(WritePageRequest(rest), target);
    default:
        return {rest.begin(), rest.end()};
    }
}

bool ModuleReads(std::span<const uint8_t> frame) {
    switch (frame[kFrameCommandOffset]) {
    case CMD_SEARCH:
        return ParseSearchReply(frame, {198, 18, 1, 1}).has_value();
    case CMD_TRANSMIT_DATA: {
        const auto reply = ParseTransmitReply(frame);
        if (!reply)
            return false;
        if (reply->status != 0)
            return reply->data.empty();
        EthernetParams params;
        const PageReplyStatus status = DecodePageReply(reply->data, params);
        return status == PageReplyStatus::BlockRead || status == PageReplyStatus::WriteAcknowledged;
    }
    default:
        return ParseStatusReply(frame).has_value();
    }
}

void CheckReply(std::span<const uint8_t> frame, uint8_t requestCode) {
    const bool wellFormed = frame.size() > kFrameFieldsOffset &&
                            (frame[0] << 8 | frame[1]) == static_cast<int>(frame.size()) &&
                            CheckFrame(frame) == 1 && frame[kFrameCommandOffset] == requestCode &&
                            ModuleReads(frame);
    std::array<uint8_t, kReplyEnvelopeRoom> envelope{};
    if (!wellFormed || CDeviceManager(1).Wrap(frame, envelope) <= 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::span<const uint8_t> rest(data + 1, size - 1);
    const std::vector<uint8_t> datagram = MakeDatagram(mode, rest);
    // The command code as the controller will see it: frame offset 2, under
    // the key.
    constexpr size_t kCodeInDatagram = 3 + kFrameCommandOffset;
    const uint8_t requestCode =
        datagram.size() > kCodeInDatagram ? datagram[kCodeInDatagram] ^ datagram[2] : 0;

    CPlant plant(Controllers());
    const uint32_t destination = (mode & kSendToOne) != 0 ? kFirstController : kBroadcast;
    (void)plant.HandleDatagram(datagram, kRequester, destination, SimClock::time_point{},
                               [&](const CController& controller, std::span<const uint8_t> frame) {
                                   CheckReply(frame, requestCode);
                                   if (controller.m_block.size() !=
                                       CController::BlockSizeOf(controller.m_byFamily))
                                       __builtin_trap();
                               });
    return 0;
}
