// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/listening.h"

#include "resources/ids.h"
#include "shell/addresses.h"

namespace shell {

using namespace platform;

namespace {

void allowRebinding(SOCKET s, int type) {
    if (type != SOCK_STREAM) return;
    // Each connection ended from here lingers a minute in TIME_WAIT; without
    // this the port could not be opened again after a stop. A program that
    // listens on the port still makes the bind fail.
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
}

// An IPv6 socket that takes IPv4 too; INVALID_SOCKET where the system has no
// IPv6 (no such socket, or no such address as ::).
SOCKET bindDualStack(int type, std::uint16_t port, int& error) {
    const SOCKET s = socket(AF_INET6, type, 0);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    const DWORD off = 0;
    if (setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off) != 0) {
        error = WSAGetLastError();
        closesocket(s);
        return INVALID_SOCKET;
    }
    allowRebinding(s, type);
    sockaddr_in6 local;
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = WSAGetLastError();
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

SOCKET BindLocalPort(int type, std::uint16_t port, int& error) {
    const SOCKET dual = bindDualStack(type, port, error);
    if (dual != INVALID_SOCKET || (error != WSAEAFNOSUPPORT && error != WSAEADDRNOTAVAIL)) return dual;
    const SOCKET s = socket(AF_INET, type, 0);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    allowRebinding(s, type);
    const sockaddr_in local = SocketAddress(INADDR_ANY, port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = WSAGetLastError();
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

int ListenOn(SOCKET s, int type, HWND window, long events) {
    if ((type == SOCK_STREAM && listen(s, 5) != 0) ||
        WSAAsyncSelect(s, window, resources::WM_SOCKETEVENT, events) != 0)
        return WSAGetLastError();
    return 0;
}

}  // namespace shell
