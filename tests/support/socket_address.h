// SPDX-License-Identifier: GPL-3.0-or-later
// The socket addresses that the tests' own peers bind and connect to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tavrix_test {

// `address` in dotted form and `port`. A text that is no such address gives
// one of no family, which every bind and connect refuses, so a mistyped
// address never stands for all of them.
inline ::sockaddr_in SocketAddress(const std::string& address, std::uint16_t port) {
    ::sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) a.sin_family = AF_UNSPEC;
    return a;
}

// The same for an IPv6 address in its text; one of no family for a text
// that is none.
inline ::sockaddr_in6 SocketAddress6(const std::string& address, std::uint16_t port) {
    ::sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) != 1) a.sin6_family = AF_UNSPEC;
    return a;
}

// Either family's, by the text: an IPv6 address has a colon.
struct AnySocketAddress {
    ::sockaddr_storage storage{};
    ::socklen_t length = 0;
    int family = AF_UNSPEC;
    const ::sockaddr* get() const { return reinterpret_cast<const ::sockaddr*>(&storage); }
};
inline AnySocketAddress SocketAddressAny(const std::string& address, std::uint16_t port) {
    AnySocketAddress a;
    if (address.find(':') != std::string::npos) {
        const ::sockaddr_in6 in = SocketAddress6(address, port);
        std::memcpy(&a.storage, &in, sizeof in);
        a.length = sizeof in;
        a.family = AF_INET6;
    } else {
        const ::sockaddr_in in = SocketAddress(address, port);
        std::memcpy(&a.storage, &in, sizeof in);
        a.length = sizeof in;
        a.family = AF_INET;
    }
    return a;
}

}  // namespace tavrix_test
