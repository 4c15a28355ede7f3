// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking resolution of a typed host that Ping and Traceroute use: they
// resolve on their run's own thread before they start and may wait for the
// answer there. Never call it on the user-interface thread: a name server
// that does not answer would freeze every window for many seconds (dialogs
// there use the asynchronous lookup instead).
#pragma once

#include <cstdint>
#include <optional>

namespace shell {

// A dotted address as it stands, anything else through the blocking
// host-by-name lookup (its first address). Network byte order.
std::optional<std::uint32_t> ResolveHost(const char* host);

}  // namespace shell
