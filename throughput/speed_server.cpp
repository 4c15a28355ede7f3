// SPDX-License-Identifier: GPL-3.0-or-later
#include "throughput/speed_server.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/probe.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/addresses.h"
#include "shell/listening.h"

namespace throughput {

using namespace platform;
using namespace shell;
using namespace resources;

namespace {

struct ServerState {
    SOCKET listener = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;  // the connection being served
    HWND dialog = 0;
    std::uint64_t lastConnection = 0;
};
ServerState g;

// The busy flag, written here and read by the sender before every send. It
// holds the number of the connection being served (0: none) rather than a
// bare 1: a new connection may be accepted while the previous sender is still
// in its last send or wait, and that sender must not take the new connection's
// flag for its own and go on serving a connection nobody watches.
std::atomic<std::uint64_t> g_serving{0};

// What a sender thread is started for: its own connection, and its number.
struct Served {
    SOCKET socket;
    std::uint64_t number;
};

bool stillServing(std::uint64_t number) { return g_serving.load() == number; }

// Sleeps in the kernel until the connection can take more, so a slow reader
// costs the sender no CPU; wakes every 100 ms to see whether it is still
// wanted. False once it is not.
bool waitWritable(const Served& served) {
    for (;;) {
        if (!stillServing(served.number)) return false;
        // The system's names of the same spelling are not meant here.
        platform::fd_set writable;
        writable.fd_count = 1;
        writable.fd_array[0] = served.socket;
        platform::timeval wait;
        wait.tv_usec = kSpeedSenderWakeMs * 1000;
        const int ready = select(0, nullptr, &writable, nullptr, &wait);
        if (ready > 0) return true;
        if (ready == SOCKET_ERROR) Sleep(kSpeedSenderWakeMs);  // the socket is gone: wait for the flag
    }
}

void senderMain(void* arg) {
    const Served served = *static_cast<Served*>(arg);
    delete static_cast<Served*>(arg);
    char block[kSpeedBlockSize];
    std::memset(block, '*', sizeof block);
    while (waitWritable(served)) {
        // A refused or short send is not examined: the stream is the same
        // bytes whatever part of a block went. A connection that failed is
        // writable at once for ever, so the sender then rests until its
        // flag is cleared instead of spinning.
        const int sent = send(served.socket, block, kSpeedBlockSize, 0);
        if (sent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) Sleep(20);
    }
    closesocket(served.socket);
}

void endServing(SOCKET accepted) {
    if (accepted != g.accepted) return;
    ClearSpeedBusy();
    if (g.dialog) DestroyWindow(g.dialog);
    g.dialog = 0;
}

INT_PTR ServerDialogProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE:
        if (hwnd == g.dialog) {
            // The sender closes the connection once it sees the flag.
            ClearSpeedBusy();
            g.dialog = 0;
        }
        DestroyWindow(hwnd);
        return TRUE;
    default: return FALSE;
    }
}

void onAccept() {
    sockaddr_storage peer;
    int length = sizeof peer;
    const SOCKET s = accept(g.listener, reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) return;
    if (g_serving.load() != 0) {
        closesocket(s);
        return;
    }
    g.accepted = s;
    g.dialog = CreateDialogParamA(Instance(), IDD_SERVER, 0, ServerDialogProc, 0);
    // Room for the longest IPv6 address (39 characters) after the words.
    char text[80];
    std::snprintf(text, sizeof text, "Incoming connection from: %s", shell::AddressText(peer).c_str());
    SetDlgItemTextA(g.dialog, IDC_STATUS, text);
    // The connection comes from the network, not from the user: the window
    // shows who it is, but the keyboard stays where the user is typing.
    ShowWindow(g.dialog, SW_SHOWNOACTIVATE);
    const std::uint64_t number = ++g.lastConnection;
    g_serving = number;
    auto* served = new Served{s, number};
    if (!_beginthread(&senderMain, 0, served)) {
        // Nobody would send: the client is let go at once.
        delete served;
        closesocket(s);
        endServing(s);
    }
}

}  // namespace

bool SetUpSpeedListener(HWND mainWindow) {
    // A second set-up while one listens (Refresh pressed again before the
    // reverse lookup came back) keeps the socket that listens: a fresh one
    // could not bind the port the first holds, and its failure would lose
    // the first where Refresh can no longer close it.
    if (g.listener != INVALID_SOCKET) return true;
    int error = 0;
    SOCKET s = BindLocalPort(SOCK_STREAM, kSpeedPort, error);
    if (s == INVALID_SOCKET) {
        // A normal user may not bind a port below 1024: the privileged
        // helper opens this one for the program (and would open no other).
        if (error != WSAEACCES) return false;
        s = ListeningSocketFromHelper(kSpeedPort);
        if (s == INVALID_SOCKET) return false;
    }
    if (ListenOn(s, SOCK_STREAM, mainWindow, FD_ACCEPT | FD_CLOSE) != 0) {
        closesocket(s);
        return false;
    }
    g.listener = s;
    return true;
}

void CloseSpeedListener() {
    if (g.listener == INVALID_SOCKET) return;
    closesocket(g.listener);
    g.listener = INVALID_SOCKET;
}

void ClearSpeedBusy() {
    g_serving = 0;
    g.accepted = INVALID_SOCKET;
}

bool SpeedServerBusy() { return g_serving.load() != 0; }
HWND SpeedServerDialog() { return g.dialog; }

LRESULT OnSpeedSocketEvent(HWND mainWindow, WPARAM wParam, LPARAM lParam) {
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_ACCEPT:
        if (wParam == g.listener) onAccept();
        return 0;
    case FD_CLOSE: endServing(static_cast<SOCKET>(wParam)); return 0;
    default: return DefWindowProcA(mainWindow, WM_SOCKETEVENT, wParam, lParam);
    }
}

}  // namespace throughput
