// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/addresses.h"

#include <algorithm>
#include <cstring>

namespace shell {

using namespace platform;

std::optional<std::uint32_t> FirstAddress(const hostent* entry) {
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return std::nullopt;
    std::uint32_t first = 0;
    std::memcpy(&first, entry->h_addr_list[0], 4);
    return first;
}

sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in socketAddress;
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    socketAddress.sin_addr.s_addr = address;
    return socketAddress;
}

sockaddr_storage StorageOf(const void* address, std::size_t length) {
    sockaddr_storage storage;
    std::memcpy(static_cast<void*>(&storage), address, std::min(length, sizeof storage));
    return storage;
}

std::optional<sockaddr_storage> TypedAddress(const char* host) {
    if (const std::uint32_t address = inet_addr(host); address != INADDR_NONE) {
        const sockaddr_in in = SocketAddress(address, 0);
        return StorageOf(&in, sizeof in);
    }
    sockaddr_in6 in6;
    if (inet_pton(AF_INET6, host, &in6.sin6_addr) != 1) return std::nullopt;
    in6.sin6_family = AF_INET6;
    return StorageOf(&in6, sizeof in6);
}

sockaddr_storage SocketAddressOf(const addrinfo& record) { return StorageOf(record.ai_addr, record.ai_addrlen); }

std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text)) return text;
    } else if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return text;
    }
    return "";
}

std::uint16_t PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    return 0;
}

}  // namespace shell
