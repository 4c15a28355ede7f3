// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses as a lookup's answer gives them, as a socket call takes them,
// and as the user reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sockets.h"

namespace shell {

// The first address of a lookup's answer (network order); nullopt when
// there is no answer or it holds no address.
std::optional<std::uint32_t> FirstAddress(const platform::hostent* entry);

// `address` (network order, INADDR_ANY for every local one) and `port`
// (host order) as the socket calls take them.
platform::sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port);

// An address typed as such, of either family (an IPv4 one in any form
// inet_addr reads, an IPv6 one in its standard text, without a zone), as a
// socket address with port 0; nullopt for anything else (a name).
std::optional<platform::sockaddr_storage> TypedAddress(const char* host);
// The socket address a lookup's record holds.
platform::sockaddr_storage SocketAddressOf(const platform::addrinfo& record);
// A socket address of `length` bytes (a sockaddr_in or sockaddr_in6) in
// room for either.
platform::sockaddr_storage StorageOf(const void* address, std::size_t length);

// A socket address's text: IPv4 dotted, IPv6 in its compressed form (RFC
// 5952, at most 39 characters); "" for another family.
std::string AddressText(const platform::sockaddr_storage& address);
// Its port (host order).
std::uint16_t PortOf(const platform::sockaddr_storage& address);

}  // namespace shell
