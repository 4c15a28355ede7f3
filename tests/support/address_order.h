// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which the system's resolver gives a name's addresses, as the
// tools that connect try them. Kept in a file of its own, as the system's
// socket names clash with the platform's.
#pragma once

#include <string>
#include <vector>

namespace tavrix_test {

// The addresses of `name` of both families, in getaddrinfo's order (RFC 6724
// as this system applies it, in the namespace the test runs in), each once,
// IPv4 dotted and IPv6 in its compressed text; empty when the name has none.
std::vector<std::string> ResolverOrder(const std::string& name);

}  // namespace tavrix_test
