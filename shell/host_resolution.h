// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking resolution of a typed host that Ping, Traceroute and Network
// Time use: they resolve before they start and may wait for the answer.
#pragma once

#include <cstdint>
#include <optional>

namespace shell {

// A dotted address as it stands, anything else through the blocking
// host-by-name lookup (its first address). Network byte order.
std::optional<std::uint32_t> ResolveHost(const char* host);

}  // namespace shell
