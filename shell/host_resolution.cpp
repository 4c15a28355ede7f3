// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/host_resolution.h"

#include <cstring>


namespace shell {

using namespace platform;

std::string HostAddress::text() const {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* bytes = family == AF_INET6 ? static_cast<const void*>(&v6) : static_cast<const void*>(&v4);
    return inet_ntop(family, bytes, buf, sizeof buf) ? buf : "";
}

std::optional<HostAddress> ResolveHostAddress(const char* host) {
    HostAddress found;
    found.v4 = inet_addr(host);
    if (found.v4 != INADDR_NONE) return found;
    if (inet_pton(AF_INET6, host, &found.v6) == 1) {
        found.family = AF_INET6;
        return found;
    }
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &list) != 0) return std::nullopt;
    found.family = list->ai_family;
    if (found.family == AF_INET6)
        std::memcpy(&found.v6, &reinterpret_cast<const sockaddr_in6*>(list->ai_addr)->sin6_addr, sizeof found.v6);
    else
        std::memcpy(&found.v4, &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, sizeof found.v4);
    freeaddrinfo(list);
    return found;
}

}  // namespace shell
