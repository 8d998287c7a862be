#pragma once
// The controller's network parameters in their two layouts, the page
// requests that carry them and the page replies that return them. Pure value
// code: the Ethernet pages only move values between these types and their
// controls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using Ipv4Bytes = std::array<uint8_t, 4>;
using MacBytes = std::array<uint8_t, 6>;

inline constexpr size_t kEthernetParamsSize = 183;
inline constexpr size_t kEthernetParamsCompactSize = 34;
inline constexpr size_t kPageHeaderSize = 8;
inline constexpr uint16_t kPageCommandWrite = 0x0020;
inline constexpr uint16_t kPageCommandRead = 0x0021;
inline constexpr uint8_t kPageRequestTag = 0x0D;
// Count byte of a well-formed read reply: the command word, two unexamined
// bytes, the block and its checksum.
inline constexpr uint8_t kReadReplyCount = kEthernetParamsSize + 6;
inline constexpr uint8_t kReadReplyCountCompact = kEthernetParamsCompactSize + 6;

// Protocol list of the full page: entry 0 "MODBUS-TCP RTU" (byte 2),
// entry 1 "MODBUS-RTU" (byte 1); kNoProtocolEntry when the byte read was
// neither.
inline constexpr int kNoProtocolEntry = -1;

struct EthernetTarget {
    bool enabled = false;
    bool udp = false; // false: TCP
    Ipv4Bytes ip{};
    uint32_t port = 0;
    uint32_t keepAlive = 3;
    uint32_t timeout = 0;

    bool operator==(const EthernetTarget&) const = default;
};

// First model family, 183 bytes. Defaults are the page's before any read.
struct EthernetParams {
    bool dhcp = false;
    Ipv4Bytes ip{192, 169, 0, 201};
    Ipv4Bytes mask{255, 255, 255, 0};
    Ipv4Bytes gateway{192, 169, 0, 1};
    bool webServer = true;
    uint32_t webPort = 8000;
    int maxClients = 0; // 0 to 8: the first 8 - maxClients targets are usable
    bool tcpServer = false;
    uint32_t tcpPort = 8001;
    uint32_t tcpKeepAlive = 3;
    uint32_t tcpTimeout = 0;
    bool udpServer = false;
    uint32_t udpPort = 8002;
    uint32_t udpTimeout = 0;
    std::array<EthernetTarget, 8> targets = DefaultTargets();
    MacBytes mac{};
    int protocolEntry = 0;

    static std::array<EthernetTarget, 8> DefaultTargets();
    bool operator==(const EthernetParams&) const = default;
};

// Second model family, 34 bytes. Every field is taken at face value.
struct EthernetParamsCompact {
    bool dhcp = false;
    Ipv4Bytes ip{192, 168, 0, 201};
    Ipv4Bytes mask{255, 255, 255, 0};
    Ipv4Bytes gateway{192, 168, 0, 1};
    uint32_t keepAlive = 5; // 5 to 60
    uint32_t timeout = 10;  // 10 to 255
    bool socket1Client = false;
    bool socket1Udp = false;
    uint32_t socket1Port = 8000;
    bool socket2Enabled = false;
    bool socket2Client = false;
    bool socket2Udp = false;
    uint32_t socket2SourcePort = 8001;
    uint32_t socket2DestPort = 8002;
    Ipv4Bytes socket2DestIp{192, 168, 0, 202};

    bool operator==(const EthernetParamsCompact&) const = default;
};

// How many targets the block writes as they are (8 - max clients, max
// clients out of 0..8 counting as 0); the rest are written disabled.
int UsableTargetCount(const EthernetParams& params);

// CRC-16, polynomial 0x1021 unreflected, initial 0x00F0, no final XOR.
uint16_t ParamBlockCrc(std::span<const uint8_t> bytes);

// The block alone, encoded by the write rules of its layout.
std::array<uint8_t, kEthernetParamsSize> EncodeBlock(const EthernetParams& params);
std::array<uint8_t, kEthernetParamsCompactSize> EncodeBlock(const EthernetParamsCompact& params);

// The block decoded by the read rules of its layout; bytes missing from the
// span read as 0.
EthernetParams DecodeFullBlock(std::span<const uint8_t> block);
EthernetParamsCompact DecodeCompactBlock(std::span<const uint8_t> block);

// Page requests: 0D 00 21 for a read; header, block and block checksum for a
// write (193 or 44 bytes).
std::vector<uint8_t> BuildReadRequest();
std::vector<uint8_t> BuildWriteRequest(const EthernetParams& params);
std::vector<uint8_t> BuildWriteRequest(const EthernetParamsCompact& params);
// The same, written over the block the last read gave (lastRead, the block
// alone; empty when nothing was read): the bytes no control shows go back
// exactly as the controller gave them, so that a write changes nothing the
// user could not see. Those are the reserved bytes, a protocol byte without
// a list entry (until an entry is chosen), the compact block's constant
// byte and its unknown flag bits. Every other field is written by the rules
// of its layout from the values, as the page shows them.
std::vector<uint8_t> BuildWriteRequest(const EthernetParams& params,
                                       std::span<const uint8_t> lastRead);
std::vector<uint8_t> BuildWriteRequest(const EthernetParamsCompact& params,
                                       std::span<const uint8_t> lastRead);

enum class PageReplyStatus {
    Ignored,            // not a page reply this page acts on: changes nothing
    WriteAcknowledged,  // 0x0020
    BlockRead,          // 0x0021, checksum right, block decoded
    BlockChecksumError, // 0x0021, checksum wrong, block decoded all the same
    BlockTooShort,      // 0x0021 whose count announces no block: nothing decoded
};

// Checks a page reply (the bytes handed to the page) and, for a read, decodes
// its block into params. params is untouched unless a block was decoded.
PageReplyStatus DecodePageReply(std::span<const uint8_t> reply, EthernetParams& params);
PageReplyStatus DecodePageReply(std::span<const uint8_t> reply, EthernetParamsCompact& params);
