// SPDX-License-Identifier: GPL-3.0-or-later
// Sockets: the start-up state (socket_basics.cpp), the end of every socket
// (socket_calls.cpp), and the packed host entries that lookups fill
// (host_lookups.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/sockets.h"

namespace platform::detail {

// True between a successful start-up and its last clean-up.
bool socketsStarted();
// Closes every socket the process still holds; called by the last clean-up,
// so that a socket a closed window left open does not outlive its users.
void closeAllSockets();

// A host lookup's result as the resolver gave it: IPv4 addresses, or IPv6
// ones for a reverse lookup of an IPv6 address.
struct HostResult {
    std::string name;
    std::vector<std::string> aliases;
    int family = AF_INET;  // or AF_INET6: which list holds the addresses
    std::vector<std::array<char, 4>> addresses;
    std::vector<std::array<char, 16>> addresses6;
};
// The bytes its packed host entry takes.
std::size_t PackedHostEntrySize(const HostResult& r);
// Lays the entry out in `out` as it will stand at `base`, a buffer of `size`
// bytes aligned for a hostent: every pointer points into that buffer. Returns
// 0, or WSAENOBUFS (and `out` empty) when the entry does not fit. The fuzz
// target fuzz/host_entry.cpp feeds it too.
int PackHostEntry(const HostResult& r, char* base, std::size_t size, std::vector<char>& out);

// A name's addresses for WSAAsyncGetAddrInfo, in the resolver's order.
struct AddressList {
    std::string canonicalName;
    struct Address {
        int family = AF_INET;  // or AF_INET6
        std::array<unsigned char, 16> bytes{};  // the first 4 for IPv4
    };
    std::vector<Address> addresses;
};
std::size_t PackedAddressListSize(const AddressList& list);
// As PackHostEntry, for a list of addrinfo records (at least one address)
// at `base`, aligned as an AddrInfoBuffer is.
int PackAddressList(const AddressList& list, char* base, std::size_t size, std::vector<char>& out);

}  // namespace platform::detail
