// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up of a socket that waits for others on a local port: the Port
// Listener's and the speed-check server's.
#pragma once

#include <cstdint>

#include "platform/sockets.h"
#include "platform/window.h"

namespace shell {

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to `port` on every
// local address, of both families: one IPv6 socket that takes IPv4 too, or an
// IPv4 socket where the system has no IPv6. INVALID_SOCKET when it could not
// be made or bound, with `error` set to why (what it made is closed again).
platform::SOCKET BindLocalPort(int type, std::uint16_t port, int& error);

// A bound socket listens (a stream socket; a datagram socket takes what
// comes as it is) and selects `events`, to be posted to `window` as the
// socket event message. 0, or the error of the call that failed: the caller
// then closes the socket.
int ListenOn(platform::SOCKET s, int type, platform::HWND window, long events);

}  // namespace shell
