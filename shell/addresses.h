// SPDX-License-Identifier: GPL-3.0-or-later
// An IPv4 address as a lookup's answer gives it and as a socket call takes it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/sockets.h"

namespace shell {

// The first address of a lookup's answer (network order); nullopt when
// there is no answer or it holds no address.
std::optional<std::uint32_t> FirstAddress(const platform::hostent* entry);

// `address` (network order, INADDR_ANY for every local one) and `port`
// (host order) as the socket calls take them.
platform::sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port);

}  // namespace shell
