/*
 * Converts IPv4 addresses between text, host-order numbers and socket structures. The byte order
 * is swapped only at the edge to the socket library, so masks and increments work on plain
 * numbers.
 */
#include "Ipv4.h"

#include <arpa/inet.h>

#include <array>

std::optional<uint32_t> ParseIpv4(std::string_view text) {
    // inet_pton wants a terminated string; anything longer is no address.
    std::array<char, INET_ADDRSTRLEN> terminated{};
    // An equal size is refused too, to keep one byte for the terminator.
    if (text.size() >= terminated.size())
        return std::nullopt;
    text.copy(terminated.data(), text.size());
    in_addr address{};
    if (inet_pton(AF_INET, terminated.data(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string FormatIpv4(uint32_t address) {
    std::array<char, INET_ADDRSTRLEN> text{};
    const in_addr network{htonl(address)};
    inet_ntop(AF_INET, &network, text.data(), text.size());
    return text.data();
}

std::string FormatEndpoint(uint32_t address, uint16_t port) {
    return FormatIpv4(address) + ":" + std::to_string(port);
}

uint32_t NextDeviceAddress(uint32_t address) {
    do {
        ++address;
    } while ((address & 0xFF) == 0 || (address & 0xFF) == 0xFF);
    return address;
}

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = htonl(address);
    socketAddress.sin_port = htons(port);
    return socketAddress;
}
