// SPDX-License-Identifier: GPL-3.0-or-later
// The Host Lookup tool: a name is looked up forwards, an address backwards.
#pragma once

#include <string>

#include "platform/sockets.h"
#include "platform/window.h"

namespace lookup {

inline constexpr const char* kResolverSection = "DNS Lookup";

platform::INT_PTR ResolverProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

// The entry's addresses in text (IPv4 dotted, IPv6 as RFC 5952 writes them)
// and its aliases, each followed by CR LF.
std::string AddressLines(const platform::hostent& entry);
// The same for a list of addresses, from its first record on.
std::string AddressLines(const platform::addrinfo& first);
std::string AliasLines(const platform::hostent& entry);

}  // namespace lookup
