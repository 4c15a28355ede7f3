// SPDX-License-Identifier: GPL-3.0-or-later
#include "throughput/speed_check.h"

#include <cstdio>

#include "platform/sockets.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/query_connection.h"
#include "shell/settings.h"

namespace throughput {

using namespace platform;
using namespace resources;

namespace {

constexpr std::size_t kHostMax = 99;
constexpr std::size_t kErrorMax = 99;
constexpr long kSpeedEvents = FD_READ | FD_CONNECT | FD_CLOSE;

struct SpeedState {
    SOCKET socket = INVALID_SOCKET;
    HANDLE lookup = 0;  // the lookup under way, 0 when none
    HostEntryBuffer entry;
    std::int64_t count = 0;  // bytes since the last tick
    // Received only to be counted: never read.
    char buffer[kSpeedReceiveSize];
};
SpeedState g;

void setButtons(HWND hwnd, bool measuring) {
    EnableWindow(GetDlgItem(hwnd, IDC_SPEED_START), measuring ? FALSE : TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_SPEED_STOP), measuring ? TRUE : FALSE);
}

// Forgets the lookup and the socket: whatever they still bring is ignored.
void abandon() {
    if (g.lookup) WSACancelAsyncRequest(g.lookup);
    g.lookup = 0;
    if (g.socket != INVALID_SOCKET) closesocket(g.socket);
    g.socket = INVALID_SOCKET;
}

// A Start that failed measured nothing: the rate of an earlier measurement
// is taken away rather than left to pass for this one's.
void fail(HWND hwnd, int error) {
    SetDlgItemTextA(hwnd, IDC_SPEED_RATE, "");
    shell::ShowStatusError(hwnd, error, kErrorMax);
    setButtons(hwnd, false);
    abandon();
}

void connectTo(HWND hwnd, std::uint32_t address) {
    sockaddr_in to;
    to.sin_family = AF_INET;
    to.sin_port = htons(kChargenPort);
    to.sin_addr.s_addr = address;
    if (connect(g.socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (const int error = WSAGetLastError(); error != WSAEWOULDBLOCK) return fail(hwnd, error);
    }
    shell::ShowStatus(hwnd, shell::kConnecting);
}

void start(HWND hwnd) {
    char host[kHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_SPEED_HOST, host, sizeof host);
    setButtons(hwnd, true);
    shell::ShowStatus(hwnd, shell::kLookingUp);
    abandon();
    // A measurement counts only its own bytes, not those that came after the
    // last tick of the one before.
    g.count = 0;
    g.socket = socket(AF_INET, SOCK_STREAM, 0);
    if (g.socket == INVALID_SOCKET) return fail(hwnd, WSAGetLastError());
    if (WSAAsyncSelect(g.socket, hwnd, WM_SOCKETEVENT, kSpeedEvents) != 0) return fail(hwnd, WSAGetLastError());
    const std::uint32_t address = inet_addr(host);
    if (address != INADDR_NONE) return connectTo(hwnd, address);
    g.lookup = WSAAsyncGetHostByName(hwnd, WM_HOSTLOOKUP, host, g.entry.bytes, MAXGETHOSTSTRUCT);
    if (!g.lookup) fail(hwnd, WSAGetLastError());
}

// Stop, and the end of the connection: the readout keeps the last rate.
void stop(HWND hwnd) {
    KillTimer(hwnd, TIMER_ID);
    setButtons(hwnd, false);
    abandon();
    shell::ShowStatus(hwnd, shell::kConnectionClosed);
}

void onLookupDone(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // The reply of a lookup that Stop or a new Start gave up is not wanted.
    if (!g.lookup || wParam != g.lookup) return;
    g.lookup = 0;
    if (const int error = WSAGETASYNCERROR(lParam)) return fail(hwnd, error);
    connectTo(hwnd, shell::FirstAddress(g.entry));
}

INT_PTR onSocketEvent(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    const WORD event = WSAGETSELECTEVENT(lParam);
    if (event != FD_READ && event != FD_CONNECT && event != FD_CLOSE) return FALSE;
    if (g.socket == INVALID_SOCKET || wParam != g.socket) return TRUE;
    switch (event) {
    case FD_CONNECT:
        if (const int error = WSAGETSELECTERROR(lParam)) {
            fail(hwnd, error);
            break;
        }
        SetTimer(hwnd, TIMER_ID, kSpeedTickMs);
        shell::ShowStatus(hwnd, shell::kConnected);
        break;
    case FD_READ: {
        const int n = recv(g.socket, g.buffer, kSpeedReceiveSize, 0);
        if (n > 0) g.count += n;
        break;
    }
    case FD_CLOSE: stop(hwnd); break;
    }
    return TRUE;
}

void onTick(HWND hwnd) {
    SetDlgItemTextA(hwnd, IDC_SPEED_RATE, RateText(g.count).c_str());
    g.count = 0;
}

void onInit(HWND hwnd) {
    abandon();
    const shell::Settings s = shell::LoadSettings(kSpeedSection);
    shell::PlaceDialog(hwnd, s, false);
    SendDlgItemMessageA(hwnd, IDC_SPEED_HOST, EM_LIMITTEXT, kHostMax, 0);
    SetDlgItemTextA(hwnd, IDC_SPEED_HOST, s.hostname);
}

void onClose(HWND hwnd) {
    abandon();
    RECT r{};
    GetWindowRect(hwnd, &r);
    char host[kHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_SPEED_HOST, host, sizeof host);
    shell::SaveSettings(kSpeedSection, r, host, "", 0, hwnd);
    DestroyWindow(hwnd);
}

// Also reached without WM_CLOSE, when the main window goes.
void onDestroy() {
    abandon();
    shell::ClearToolSlot(IDD_SPEED);
}

}  // namespace

std::string RateText(std::int64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f KB/sec", static_cast<double>(bytes) * (1.0 / 2048));
    return text;
}

INT_PTR SpeedCheckProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_COMMAND:
        if (wParam == static_cast<WPARAM>(IDC_SPEED_START)) {
            start(hwnd);
            return TRUE;
        }
        if (wParam == static_cast<WPARAM>(IDC_SPEED_STOP)) {
            stop(hwnd);
            return TRUE;
        }
        return FALSE;
    case WM_TIMER: onTick(hwnd); return TRUE;
    case WM_HOSTLOOKUP: onLookupDone(hwnd, wParam, lParam); return TRUE;
    case WM_SOCKETEVENT: return onSocketEvent(hwnd, wParam, lParam);
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
    default: return FALSE;
    }
}

}  // namespace throughput
