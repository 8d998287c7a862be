#pragma once
// IPv4 addresses as the simulator keeps them: 32 bits in host order.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::optional<uint32_t> ParseIpv4(std::string_view text);
std::string FormatIpv4(uint32_t address);
// "a.b.c.d:port"
std::string FormatEndpoint(uint32_t address, uint16_t port);
// The socket address of an address and port, both in host order.
sockaddr_in SocketAddress(uint32_t address, uint16_t port);

// The address after this one in the plant's numbering: consecutive, skipping
// every address that ends in .0 or .255, as scripts/testnet numbers them.
uint32_t NextDeviceAddress(uint32_t address);
