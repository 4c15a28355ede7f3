// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/host_resolution.h"

#include <cstring>

#include "platform/sockets.h"

namespace shell {

using namespace platform;

std::optional<std::uint32_t> ResolveHost(const char* host) {
    const std::uint32_t address = inet_addr(host);
    if (address != INADDR_NONE) return address;
    const hostent* entry = gethostbyname(host);
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return std::nullopt;
    std::uint32_t first = 0;
    std::memcpy(&first, entry->h_addr_list[0], 4);
    return first;
}

}  // namespace shell
