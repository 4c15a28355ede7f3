// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking resolution of a typed host that Ping and Traceroute use: they
// resolve on their run's own thread before they start and may wait for the
// answer there. Never call it on the user-interface thread: a name server
// that does not answer would freeze every window for many seconds (dialogs
// there use the asynchronous lookup instead).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sockets.h"

namespace shell {

// Where a typed host leads, of either family.
struct HostAddress {
    int family = platform::AF_INET;  // AF_INET or AF_INET6
    std::uint32_t v4 = 0;            // network order
    platform::in6_addr v6;
    // The address's text: dotted, or IPv6's compressed form.
    std::string text() const;
};

// A dotted address or an IPv6 address's text as it stands; a name through
// the blocking lookup of both families, whose first address, in the order the
// system's resolver prefers (RFC 6724), is taken.
std::optional<HostAddress> ResolveHostAddress(const char* host);

}  // namespace shell
