// SPDX-License-Identifier: GPL-3.0-or-later
// Included after the system's socket headers in platform sources that also use
// platform/sockets.h: the system spells these as macros, which would replace
// our own names. Their values are the same where both exist, except
// SOL_SOCKET, SO_REUSEADDR, AF_INET6, IPV6_V6ONLY and the text lengths, which
// the socket calls translate. The system's in6_addr is then copied whole
// (its s6_addr is a macro too), and its IPv6 family is kSystemInet6.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

namespace platform::detail {
inline constexpr int kSystemInet6 = PF_INET6;
inline constexpr int kSystemV6Only = IPV6_V6ONLY;
}  // namespace platform::detail

#undef htons
#undef ntohs
#undef htonl
#undef ntohl
#undef INADDR_ANY
#undef INADDR_NONE
#undef AF_INET
#undef PF_INET
#undef SOCK_STREAM
#undef SOCK_DGRAM
#undef SOL_SOCKET
#undef SO_REUSEADDR
#undef AF_UNSPEC
#undef AF_INET6
#undef IPV6_V6ONLY
#undef INET_ADDRSTRLEN
#undef INET6_ADDRSTRLEN
#undef s6_addr
