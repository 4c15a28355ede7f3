// SPDX-License-Identifier: GPL-3.0-or-later
// Included after the system's socket headers in platform sources that also use
// platform/sockets.h: the system spells these as macros, which would replace
// our own names. Their values are the same where both exist, except
// SOL_SOCKET and SO_REUSEADDR, which the socket calls translate.
#pragma once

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
