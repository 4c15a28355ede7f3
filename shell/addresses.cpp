// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/addresses.h"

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

}  // namespace shell
