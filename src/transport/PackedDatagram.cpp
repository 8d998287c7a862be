#include "transport/PackedDatagram.h"

#include "protocol/ScreenedReply.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Kind, length byte, sender (4), real length (2), sender port (2), stored
// data bytes (2).
constexpr size_t kHeaderSize = 12;
constexpr std::array<uint8_t, RECVDATA::kDataCapacity> kZeros{};

// The data bytes a record needs: up to its datagram's real length, or all
// of them when something lies beyond (a record not made by the receive
// thread), so that every record comes out as it went in.
size_t StoredBytes(const ReceivedDatagram& datagram) {
    const size_t kept = std::min<size_t>(datagram.length, RECVDATA::kDataCapacity);
    const auto rest = datagram.record.Data().subspan(kept);
    return std::memcmp(rest.data(), kZeros.data(), rest.size()) == 0 ? kept
                                                                     : RECVDATA::kDataCapacity;
}

void Put16(uint8_t* at, size_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

uint16_t Get16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// What follows a datagram packed with its findings: flags, the rejection,
// the frame's length + 1 (2), the frame, then a search reply's fields.
constexpr size_t kFindingsHeaderSize = 4;
constexpr uint8_t kScreened = 1;
constexpr uint8_t kChecked = 2;
constexpr uint8_t kSearch = 4;
constexpr uint8_t kExtension = 8;
// Model, OEM code, variant, extra (4), MAC (6), and a length byte per text.
constexpr size_t kSearchFixedSize = 3 + 4 + 6 + 2;

size_t FindingsSize(const ScreenedReply* screened) {
    if (screened == nullptr)
        return kFindingsHeaderSize;
    size_t size = kFindingsHeaderSize + screened->Frame().size();
    if (screened->search)
        size += kSearchFixedSize + screened->search->name.size() + screened->search->cpuId.size();
    return size;
}

void PutText(uint8_t*& at, const std::string& text) {
    // Texts come from ParseSearchReply, at most 100 bytes.
    const size_t length = std::min<size_t>(text.size(), 255);
    *at++ = static_cast<uint8_t>(length);
    std::memcpy(at, text.data(), length);
    at += length;
}

// A text of `from` into text; false when it runs past `from`'s end.
bool GetText(const uint8_t*& at, const uint8_t* end, std::string& text) {
    if (at >= end || static_cast<size_t>(end - at) < size_t{1} + *at)
        return false;
    const size_t length = *at++;
    text.assign(reinterpret_cast<const char*>(at), length);
    at += length;
    return true;
}

} // namespace

size_t PackedSize(const ReceivedDatagram& datagram) {
    return kHeaderSize + StoredBytes(datagram);
}

void AppendPacked(std::vector<uint8_t>& to, const ReceivedDatagram& datagram) {
    const size_t stored = StoredBytes(datagram);
    const size_t at = to.size();
    to.resize(at + kHeaderSize + stored);
    uint8_t* header = to.data() + at;
    header[0] = datagram.record.Kind();
    header[1] = datagram.record.Length();
    std::memcpy(header + 2, datagram.record.Sender().data(), 4);
    Put16(header + 6, datagram.length);
    Put16(header + 8, datagram.senderPort);
    Put16(header + 10, stored);
    std::memcpy(header + kHeaderSize, datagram.record.Data().data(), stored);
}

size_t UnpackDatagram(std::span<const uint8_t> from, ReceivedDatagram& into) {
    if (from.size() < kHeaderSize)
        return 0;
    const uint8_t* header = from.data();
    const size_t stored = Get16(header + 10);
    if (stored > RECVDATA::kDataCapacity || from.size() < kHeaderSize + stored)
        return 0;
    into.record.Kind() = header[0];
    into.record.Length() = header[1];
    std::memcpy(into.record.Sender().data(), header + 2, 4);
    into.length = Get16(header + 6);
    into.senderPort = Get16(header + 8);
    const auto data = into.record.Data();
    std::memcpy(data.data(), header + kHeaderSize, stored);
    std::memset(data.data() + stored, 0, data.size() - stored);
    return kHeaderSize + stored;
}

size_t PackedSize(const ReceivedDatagram& datagram, const ScreenedReply* screened) {
    return PackedSize(datagram) + FindingsSize(screened);
}

void AppendPacked(std::vector<uint8_t>& to, const ReceivedDatagram& datagram,
                  const ScreenedReply* screened) {
    AppendPacked(to, datagram);
    const size_t at = to.size();
    to.resize(at + FindingsSize(screened));
    uint8_t* out = to.data() + at;
    if (screened == nullptr) {
        std::memset(out, 0, kFindingsHeaderSize);
        return;
    }
    const DeviceInfo* info = screened->search ? &*screened->search : nullptr;
    out[0] = static_cast<uint8_t>(kScreened | (screened->checked ? kChecked : 0) |
                                  (info != nullptr ? kSearch : 0) |
                                  (info != nullptr && info->hasExtension ? kExtension : 0));
    out[1] = static_cast<uint8_t>(screened->rejection);
    const auto frame = screened->Frame();
    Put16(out + 2, screened->frameLength < 0 ? 0 : frame.size() + 1);
    out += kFindingsHeaderSize;
    std::memcpy(out, frame.data(), frame.size());
    out += frame.size();
    if (info == nullptr)
        return;
    *out++ = info->model;
    *out++ = info->oemCode;
    *out++ = info->variant;
    out = std::ranges::copy(info->extra, out).out;
    out = std::ranges::copy(info->mac, out).out;
    PutText(out, info->name);
    PutText(out, info->cpuId);
}

size_t UnpackDatagram(std::span<const uint8_t> from, ReceivedDatagram& into, ScreenedReply& found,
                      bool& screened) {
    screened = false;
    const size_t record = UnpackDatagram(from, into);
    if (record == 0 || from.size() < record + kFindingsHeaderSize)
        return 0;
    const uint8_t* at = from.data() + record;
    const uint8_t* const end = from.data() + from.size();
    const uint8_t flags = at[0];
    const size_t lengthField = Get16(at + 2);
    const size_t frameLength = lengthField == 0 ? 0 : lengthField - 1;
    at += kFindingsHeaderSize;
    if ((flags & kScreened) == 0)
        return record + kFindingsHeaderSize;
    if (frameLength > found.frame.size() || static_cast<size_t>(end - at) < frameLength)
        return 0;
    found.rejection = static_cast<ReplyRejection>(from[record + 1]);
    found.checked = (flags & kChecked) != 0;
    found.frameLength = lengthField == 0 ? -1 : static_cast<int>(frameLength);
    std::memcpy(found.frame.data(), at, frameLength);
    at += frameLength;
    if ((flags & kSearch) == 0) {
        found.search.reset();
    } else {
        if (static_cast<size_t>(end - at) < kSearchFixedSize)
            return 0;
        // The strings keep their memory from one datagram to the next.
        DeviceInfo& info = found.search ? *found.search : found.search.emplace();
        info.hasExtension = (flags & kExtension) != 0;
        info.model = *at++;
        info.oemCode = *at++;
        info.variant = *at++;
        std::memcpy(info.extra.data(), at, info.extra.size());
        at += info.extra.size();
        std::memcpy(info.mac.data(), at, info.mac.size());
        at += info.mac.size();
        std::ranges::copy(into.record.Sender(), info.address.begin());
        if (!GetText(at, end, info.name) || !GetText(at, end, info.cpuId))
            return 0;
    }
    screened = true;
    return static_cast<size_t>(at - from.data());
}
