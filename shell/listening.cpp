// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/listening.h"

#include "resources/ids.h"
#include "shell/addresses.h"

namespace shell {

using namespace platform;

SOCKET BindLocalPort(int type, std::uint16_t port, int& error) {
    const SOCKET s = socket(AF_INET, type, 0);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    if (type == SOCK_STREAM) {
        // Each connection ended from here lingers a minute in TIME_WAIT;
        // without this the port could not be opened again after a stop. A
        // program that listens on the port still makes the bind fail.
        const int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    }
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
