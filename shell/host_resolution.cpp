// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/host_resolution.h"

#include "shell/addresses.h"

namespace shell {

using namespace platform;

std::optional<sockaddr_storage> ResolveHostAddress(const char* host) {
    if (const std::optional<sockaddr_storage> typed = TypedAddress(host)) return typed;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &list) != 0) return std::nullopt;
    const sockaddr_storage first = SocketAddressOf(*list);
    freeaddrinfo(list);
    return first;
}

}  // namespace shell
