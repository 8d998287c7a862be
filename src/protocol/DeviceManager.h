#pragma once
// Builds the request frames sent to the controllers and wraps or unwraps
// envelopes. A short-lived object made on the stack for one request; each
// builder works from the fields alone and returns the frame length, or -1
// with nothing usable written (missing target, zero transaction, or a frame
// that does not fit the buffer).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Fixed bytes of the requests: the byte that ends a login request, and the
// tag and marker in the header of the pack around a page request.
inline constexpr uint8_t kLoginTerminator = 0x0A;
inline constexpr uint8_t kPackTag = 0x0D;
inline constexpr uint8_t kPackMarker = 0x80;

class CDeviceManager {
public:
    // Transaction 0xFFFF; seeds the process-wide generator with the time.
    CDeviceManager();
    explicit CDeviceManager(uint16_t transaction);
    CDeviceManager(uint16_t transaction, std::string targetId);
    CDeviceManager(uint16_t transaction, std::string targetId, int value);
    virtual ~CDeviceManager() = default;

    // n + 3, or -1 when the envelope does not fit the output.
    int Wrap(std::span<const uint8_t> frame, std::span<uint8_t> out) const;
    // The frame's length (L - 1), or -1. count is the number of bytes the
    // caller says it received; envelope is what may be read (at least count).
    int Unwrap(std::span<const uint8_t> envelope, int count, std::span<uint8_t> out) const;
    int Unwrap(std::span<const uint8_t> envelope, std::span<uint8_t> out) const {
        return Unwrap(envelope, static_cast<int>(envelope.size()), out);
    }

    int BuildSearch(std::span<uint8_t> out) const;
    int GenLoginData(std::string_view user, std::string_view password,
                     std::span<uint8_t> out) const;
    int BuildSetPassword(std::string_view oldUser, std::string_view oldPassword,
                         std::string_view newUser, std::string_view newPassword,
                         std::span<uint8_t> out) const;
    int BuildTransmit(std::span<const uint8_t> block, std::span<uint8_t> out) const;
    // parameter 0 reboots the controller, 1 logs out.
    int BuildLogoutReset(int parameter, std::span<uint8_t> out) const;

    // Packs a page request (0D, command, count, data) for a transmit
    // request: 1 and packLength set, or 0 for an unknown page command or a
    // pack that does not fit (packLength untouched).
    int PackPageRequest(std::span<const uint8_t> pageRequest, std::span<uint8_t> out,
                        int& packLength) const;

    uint16_t m_wTransaction = 0xFFFF;
    std::string m_strTargetId;
    int m_nValue = 0;
};

// The OEM code written into search requests. The module object provides it;
// until one is installed, the code of an empty factory name is used.
using OemCodeSource = uint8_t (*)();
void SetOemCodeSource(OemCodeSource source);
uint8_t CurrentOemCode();
