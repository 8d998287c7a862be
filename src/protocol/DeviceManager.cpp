#include "protocol/DeviceManager.h"

#include "protocol/ByteCursor.h"
#include "protocol/Envelope.h"
#include "protocol/OemCode.h"

#include <ctime>
#include <utility>

namespace {

constexpr uint16_t kPageWrite = 0x0020;
constexpr uint16_t kPageRead = 0x0021;
constexpr uint16_t kPageSelect = 0x0035;

OemCodeSource g_oemCodeSource = nullptr;

uint8_t DefaultOemCode() {
    return kOemCodeDefault;
}

// Starts a request frame: room for the length field, code, transaction.
ByteWriter BeginRequest(std::span<uint8_t> out, uint8_t code, uint16_t transaction) {
    ByteWriter writer(out, kFrameLengthFieldSize);
    writer.Put8(code);
    writer.Put16BE(transaction);
    return writer;
}

// Appends the CRC over everything after the length field, then fills the
// length field with the number of bytes after it. -1 when anything overflowed.
int FinishRequest(ByteWriter& writer, std::span<uint8_t> out) {
    if (writer.Overflowed())
        return -1;
    const uint16_t crc = Crc16Modbus(writer.Written().subspan(kFrameLengthFieldSize));
    writer.Put16LE(crc);
    if (writer.Overflowed())
        return -1;
    const size_t length = writer.Position();
    ByteWriter(out).Put16BE(static_cast<uint16_t>(length - kFrameLengthFieldSize));
    return static_cast<int>(length);
}

} // namespace

void SetOemCodeSource(OemCodeSource source) {
    g_oemCodeSource = source;
}

uint8_t CurrentOemCode() {
    return (g_oemCodeSource ? g_oemCodeSource : DefaultOemCode)();
}

CDeviceManager::CDeviceManager() {
    SeedRandom(static_cast<uint32_t>(std::time(nullptr)));
}

CDeviceManager::CDeviceManager(uint16_t transaction) : m_wTransaction(transaction) {}

CDeviceManager::CDeviceManager(uint16_t transaction, std::string targetId)
    : m_wTransaction(transaction), m_strTargetId(std::move(targetId)) {}

CDeviceManager::CDeviceManager(uint16_t transaction, std::string targetId, int value)
    : m_wTransaction(transaction), m_strTargetId(std::move(targetId)), m_nValue(value) {}

int CDeviceManager::Wrap(std::span<const uint8_t> frame, std::span<uint8_t> out) const {
    // L counts the key and the frame and must fit its 16 bits.
    if (frame.size() > 0xFFFE || frame.size() + kEnvelopeHeaderSize > out.size())
        return -1;
    const uint8_t key = DrawKey();
    ByteWriter writer(out);
    writer.Put16BE(static_cast<uint16_t>(frame.size() + 1));
    writer.Put8(key);
    for (uint8_t b : frame)
        writer.Put8(b ^ key);
    return static_cast<int>(writer.Position());
}

int CDeviceManager::Unwrap(std::span<const uint8_t> envelope, int count,
                           std::span<uint8_t> out) const {
    if (count < 0 || envelope.size() < kFrameLengthFieldSize)
        return -1;
    const size_t announced = static_cast<size_t>(envelope[0]) << 8 | envelope[1];
    if (announced > static_cast<size_t>(count))
        return -1;
    if (announced <= 1)
        return 0;
    const size_t frameLength = announced - 1;
    // The frame must lie inside what may be read, not only what was counted.
    if (frameLength > out.size() || kEnvelopeHeaderSize + frameLength > envelope.size())
        return -1;
    const uint8_t key = envelope[2];
    for (size_t i = 0; i < frameLength; ++i)
        out[i] = envelope[kEnvelopeHeaderSize + i] ^ key;
    return static_cast<int>(frameLength);
}

int CDeviceManager::BuildSearch(std::span<uint8_t> out) const {
    if (m_wTransaction == 0)
        return -1;
    ByteWriter writer = BeginRequest(out, CMD_SEARCH, m_wTransaction);
    writer.Put8(CurrentOemCode());
    // Three reserved bytes: the caller's buffer is zero-filled, but write them
    // so the frame does not depend on that.
    writer.Put8(0);
    writer.Put8(0);
    writer.Put8(0);
    return FinishRequest(writer, out);
}

int CDeviceManager::GenLoginData(std::string_view user, std::string_view password,
                                 std::span<uint8_t> out) const {
    if (m_strTargetId.empty())
        return -1;
    ByteWriter writer = BeginRequest(out, CMD_LOGIN, m_wTransaction);
    writer.PutText(m_strTargetId);
    writer.PutText(user);
    writer.PutText(password);
    writer.Put8(kLoginTerminator);
    return FinishRequest(writer, out);
}

int CDeviceManager::BuildSetPassword(std::string_view oldUser, std::string_view oldPassword,
                                     std::string_view newUser, std::string_view newPassword,
                                     std::span<uint8_t> out) const {
    if (m_strTargetId.empty())
        return -1;
    ByteWriter writer = BeginRequest(out, CMD_SET_PASSWORD, m_wTransaction);
    writer.PutText(m_strTargetId);
    writer.PutText(oldUser);
    writer.PutText(oldPassword);
    writer.PutText(newUser);
    writer.PutText(newPassword);
    return FinishRequest(writer, out);
}

int CDeviceManager::BuildTransmit(std::span<const uint8_t> block, std::span<uint8_t> out) const {
    if (m_strTargetId.empty())
        return -1;
    // The length's high byte is always 0: a block has at most 255 bytes.
    const auto blockLength = static_cast<uint8_t>(block.size());
    ByteWriter writer = BeginRequest(out, CMD_TRANSMIT_DATA, m_wTransaction);
    writer.PutText(m_strTargetId);
    writer.Put8(0);
    writer.Put8(blockLength);
    writer.PutBytes(block.first(blockLength));
    return FinishRequest(writer, out);
}

int CDeviceManager::BuildLogoutReset(int parameter, std::span<uint8_t> out) const {
    if (m_strTargetId.empty())
        return -1;
    ByteWriter writer = BeginRequest(out, CMD_LOGOUT_RESET, m_wTransaction);
    writer.PutText(m_strTargetId);
    writer.Put8(static_cast<uint8_t>(parameter));
    return FinishRequest(writer, out);
}

int CDeviceManager::PackPageRequest(std::span<const uint8_t> pageRequest, std::span<uint8_t> out,
                                    int& packLength) const {
    // Page request: 0D, command (2, BE), then for a write the data count m
    // (2, BE), three zero bytes and the m data bytes; 0x0035 carries one byte.
    ByteReader request(pageRequest, 1);
    const uint16_t command = request.Get16BE();
    uint8_t count = 0; // bytes from pack offset 4 to the end of the data
    std::span<const uint8_t> data;
    switch (command) {
    case kPageRead:
        count = 4;
        break;
    case kPageSelect:
        data = request.GetBytes(1);
        count = 5;
        break;
    case kPageWrite: {
        const uint16_t dataLength = request.Get16BE();
        request.Skip(3);
        data = request.GetBytes(dataLength);
        count = static_cast<uint8_t>(dataLength + 4);
        break;
    }
    default:
        return 0;
    }
    if (request.Overrun())
        return 0;

    ByteWriter writer(out);
    writer.Put8(static_cast<uint8_t>(m_nValue));
    writer.Put8(kPackTag);
    writer.Put8(0);
    writer.Put8(count);
    writer.Put8(0);
    writer.Put8(static_cast<uint8_t>(command));
    writer.Put8(kPackMarker);
    writer.Put8(0);
    writer.PutBytes(data);
    writer.Put16LE(Crc16Modbus(writer.Written()));
    if (writer.Overflowed())
        return 0;
    packLength = static_cast<int>(writer.Position());
    return 1;
}
