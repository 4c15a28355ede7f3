// SPDX-License-Identifier: GPL-3.0-or-later
// The privileged helper, tavrix-probe, does for the program what a normal
// user may not do, since the program itself never holds a privilege: it
// sends ICMP echo requests (the echo service turns to it by itself when it
// can open no ICMP socket, platform/icmp.h) and opens the speed-check
// server's port.
//
// The program finds the helper beside itself in a build tree (probe/
// below its folder, or its folder), or in the package's private folder
// (/usr/lib/tavrix/ for /usr/bin/tavrix); tests name it
// (platform/testing.h).
#pragma once

#include "platform/sockets.h"

namespace platform {

// A TCP socket listening on `port` of every local address, opened by the
// helper for a program that may not bind that port itself. The helper opens
// the speed-check port (19) and no other. INVALID_SOCKET when there is no
// helper, it may not, or the port is taken (WSAGetLastError: WSAEACCES or
// WSAEADDRINUSE).
SOCKET ListeningSocketFromHelper(unsigned short port);

}  // namespace platform
