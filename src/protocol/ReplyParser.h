#pragma once
// Reading the controllers' reply frames. Every field is read inside the frame:
// a reply whose fields would run into or past its checksum is refused
// (std::nullopt) rather than read from whatever lies beyond.
//
// Reply frame: length field (counts the whole frame), code, transaction
// (never compared), first text, then by code; CRC-16/MODBUS in the last two.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A wire text in a reply: a length byte (100 or more counts as 100), then the
// bytes; the text is taken up to its first zero byte.
inline constexpr size_t kReplyTextLimit = 100;

struct DeviceInfo {
    std::string name;
    std::string cpuId;
    std::array<uint8_t, 6> mac{};
    std::array<uint8_t, 4> address{}; // the datagram's sender, not a frame field
    bool hasExtension = false;
    uint8_t model = 0;
    uint8_t oemCode = 0;
    uint8_t variant = 0;
    std::array<uint8_t, 4> extra{};
};

// The replies to login, set user name and password, and log out or reset.
struct StatusReply {
    std::string firstText; // the controller's CPU ID
    uint8_t status = 0;
};

struct TransmitReply {
    std::string firstText;
    uint8_t status = 0;
    std::vector<uint8_t> data; // the page data, when status is 0
};

// frame: a frame that CheckFrame accepted (its length field within it).
std::optional<DeviceInfo> ParseSearchReply(std::span<const uint8_t> frame,
                                           const std::array<uint8_t, 4>& sender);
std::optional<StatusReply> ParseStatusReply(std::span<const uint8_t> frame);
std::optional<TransmitReply> ParseTransmitReply(std::span<const uint8_t> frame);

// "%d.%d.%d.%d", first byte first.
std::string FormatAddress(std::span<const uint8_t, 4> address);
// "%02X-%02X-%02X-%02X-%02X-%02X", first byte first.
std::string FormatMac(std::span<const uint8_t, 6> mac);
