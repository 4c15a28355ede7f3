// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking resolution of a typed host that Ping and Traceroute use: they
// resolve on their run's own thread before they start and may wait for the
// answer there. Never call it on the user-interface thread: a name server
// that does not answer would freeze every window for many seconds (dialogs
// there use the asynchronous lookup instead).
#pragma once

#include <optional>

#include "platform/sockets.h"

namespace shell {

// Where a typed host leads, as a socket address (port 0) of either family: an
// address typed as such as it stands; a name through the blocking lookup of
// both families, whose first address, in the order the system's resolver
// prefers (RFC 6724), is taken.
std::optional<platform::sockaddr_storage> ResolveHostAddress(const char* host);

}  // namespace shell
