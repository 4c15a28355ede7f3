// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/probe.h"

#include "platform/probe_helper.h"
#include "probe/protocol.h"

namespace platform {

SOCKET ListeningSocketFromHelper(unsigned short port) {
    WSASetLastError(WSAEACCES);
    if (port != probe::kSpeedPort) return INVALID_SOCKET;
    bool inUse = false;
    const int fd = detail::SpeedListenerFromHelper(inUse);
    if (fd < 0) {
        if (inUse) WSASetLastError(WSAEADDRINUSE);
        return INVALID_SOCKET;
    }
    return detail::adoptStreamSocket(fd);
}

}  // namespace platform
