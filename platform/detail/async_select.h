// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of the asynchronous selection (async_select.cpp) that the socket
// calls take. The table's mutex is held for each.
#pragma once

namespace platform::detail {

struct Sock;

// Posts `event` with `error` to the socket's window, if it selected it.
void postEvent(const Sock& s, long event, int error);
// Windows Sockets' re-enabling rule: the call that answers an event (recv or
// recvfrom for FD_READ, a send that would block for FD_WRITE, accept or
// listen for FD_ACCEPT) lets it be posted again, and looks at the socket at
// once, so a reader never waits for the readiness thread.
void reenable(Sock& s, long event);
// Looks at the socket now, after a change to what it may post.
void refresh(Sock& s);
// The outcome of a connection attempt: FD_CONNECT with its error; on success
// the socket is writable at once, so FD_WRITE follows. `posted` tells whether
// anything was.
void finishConnect(Sock& s, int error, bool& posted);
// The socket leaves the table: the readiness thread stops watching it.
void stopWatching(Sock& s);

}  // namespace platform::detail
