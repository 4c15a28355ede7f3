// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/address_order.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>

namespace tavrix_test {

std::vector<std::string> ResolverOrder(const std::string& name) {
    ::addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ::addrinfo* found = nullptr;
    std::vector<std::string> order;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return order;
    for (const ::addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (a->ai_family == AF_INET)
            address = &reinterpret_cast<const ::sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            address = &reinterpret_cast<const ::sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (!address || !::inet_ntop(a->ai_family, address, text, sizeof text)) continue;
        if (std::find(order.begin(), order.end(), text) == order.end()) order.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return order;
}

}  // namespace tavrix_test
