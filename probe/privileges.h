// SPDX-License-Identifier: GPL-3.0-or-later
// What the helper holds, and how it lets go of it.
//
// The package gives the helper two file capabilities: CAP_NET_RAW for its raw
// ICMP socket and CAP_NET_BIND_SERVICE for the speed-check port, or, on a
// file system that cannot hold capabilities, makes it setuid root. Either way
// it opens its raw socket as it starts, then keeps nothing but
// CAP_NET_BIND_SERVICE, and that one only in its permitted set until its
// first request: the port is opened when the first request asks for it, and
// after the first request the helper holds no privilege at all.
#pragma once

namespace probe {

// Makes the process one that no user can trace or read the memory of (it
// holds a raw socket), and that gains no privilege by anything it runs.
void Seal();

// Run right after the raw socket is opened: a setuid helper becomes the user
// who started it (root's ids given up for good), and only
// CAP_NET_BIND_SERVICE stays, permitted but not effective. `canListen` tells
// whether it did. False when the system refuses the change: then the helper
// must not go on.
bool KeepOnlyBindService(bool& canListen);

// CAP_NET_BIND_SERVICE made effective, for the one bind.
bool RaiseBindService();

// Every capability dropped, for good.
bool DropAll();

}  // namespace probe
