#pragma once
// The input checks that a write of the full parameter block must pass before
// anything is sent: the MAC address as the user typed it, and the two port
// rules of the controller's firmware. Shared by the Ethernet page and the
// command line, so that both refuse exactly the same input.

#include "config/EthernetParams.h"

#include <cstdint>
#include <string>

enum class MacTextCheck {
    Ok,
    Empty,     // nothing typed: the page's own "MAC ERROR!"
    Malformed, // not six pieces, a piece too short, or a zero byte
};

// Reads "02-1A-2B-3C-4D-5E": the text cut at '-' into non-empty pieces, six
// of them, each at least two characters long, each byte the hexadecimal
// digits at the piece's start cut to 8 bits, no byte 0. mac is written only
// on success.
MacTextCheck ParseMacText(const std::string& text, MacBytes& mac);

// The controller's firmware keeps this TCP port for itself.
inline constexpr uint32_t kPortUsedInternally = 8001;

enum class ServerPortCheck {
    Ok,
    TcpPortUsedInternally, // the TCP server port is 8001, enabled or not
    TcpPortEqualsWebPort,
};

// The port rules in the order the page applies them.
ServerPortCheck CheckServerPorts(uint32_t webPort, uint32_t tcpPort);
