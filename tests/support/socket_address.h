// SPDX-License-Identifier: GPL-3.0-or-later
// The IPv4 socket address that the tests' own peers bind and connect to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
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

}  // namespace tavrix_test
