// SPDX-License-Identifier: GPL-3.0-or-later
#include "clients/raw_connect.h"

#include <string>

#include "shell/query_connection.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/settings.h"

namespace clients {

using namespace platform;
using namespace resources;
using namespace shell;

namespace {

constexpr std::size_t kErrorMax = 999;

struct RawConnectState {
    QueryConnection q;
    // Sent lines the connection could not take at once, sent on FD_WRITE.
    std::string pending;
};
RawConnectState g;

constexpr shell::LayoutRule kLayout[] = {
    {IDC_REPLY, shell::Fixed(0), shell::Fixed(95), shell::Grows(0), shell::Grows(-115)},
    {IDC_STATUS, shell::Fixed(0), shell::Grows(-18), shell::Grows(0), shell::Fixed(18)},
};

void setButtons(HWND hwnd, bool connected) {
    EnableWindow(GetDlgItem(hwnd, IDC_CONNECT_GO), connected ? FALSE : TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_CONNECT_SEND), connected ? TRUE : FALSE);
}

// The connection (or the attempt at one) is over: "Connect" is back.
void endConnection(HWND hwnd, const char* status) {
    ShowStatus(hwnd, status);
    CloseQuerySocket(g.q);
    g.pending.clear();
    setButtons(hwnd, false);
}

void failConnection(HWND hwnd, int error) { endConnection(hwnd, StatusErrorText(error, kErrorMax).c_str()); }

void onInit(HWND hwnd) {
    CloseQuerySocket(g.q);
    const shell::Settings s = shell::LoadSettings(kConnectSection);
    shell::PlaceDialog(hwnd, s, true);
    SendDlgItemMessageA(hwnd, IDC_CONNECT_HOST, EM_LIMITTEXT, kConnectHostMax, 0);
    SendDlgItemMessageA(hwnd, IDC_CONNECT_DATA, EM_LIMITTEXT, kConnectLineMax, 0);
    SetDlgItemInt(hwnd, IDC_CONNECT_PORT, static_cast<UINT>(s.port), FALSE);
    SetDlgItemTextA(hwnd, IDC_CONNECT_HOST, s.hostname);
}

// The port is read when the connection is made, so one typed during the
// lookup is the one used. A number that is no port is refused rather than
// cut to 16 bits, which would reach a port nobody typed. The status is left
// as it stands: after a lookup, "Looking up host..." stays until the
// connection is made or fails.
void connectToHost(HWND hwnd) {
    g.pending.clear();
    const std::optional<std::uint16_t> port = shell::ReadPortField(hwnd, IDC_CONNECT_PORT);
    if (!port) {
        endConnection(hwnd, shell::kBadPortText);
        return;
    }
    if (const int error = StartQueryConnect(hwnd, g.q, *port)) {
        failConnection(hwnd, error);
        return;
    }
    StartReply(hwnd, g.q);
}

void startConnection(HWND hwnd) {
    char host[kConnectHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_CONNECT_HOST, host, sizeof host);
    EnableWindow(GetDlgItem(hwnd, IDC_CONNECT_GO), FALSE);
    ShowStatus(hwnd, kLookingUp);
    // An address typed as such, of either family, needs no lookup.
    if (!TakeQueryAddress(g.q, host)) {
        if (const int error = StartQueryLookup(hwnd, g.q, host)) failConnection(hwnd, error);
        return;
    }
    ShowStatus(hwnd, kConnecting);
    connectToHost(hwnd);
}

// Sends what waits; 0, or the error of a connection that failed.
int flush() {
    while (!g.pending.empty()) {
        const int n = send(g.q.socket, g.pending.data(), static_cast<int>(g.pending.size()), 0);
        if (n == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) return 0;  // FD_WRITE comes when there is room
            g.pending.clear();
            return error;
        }
        g.pending.erase(0, static_cast<std::size_t>(n));
    }
    return 0;
}

void sendLine(HWND hwnd) {
    if (g.q.socket == INVALID_SOCKET) return;
    if (g.pending.size() > kConnectPendingMax) {
        // The peer takes nothing: the line stays in its field to be sent later.
        ShowStatusError(hwnd, WSAEWOULDBLOCK, kErrorMax);
        return;
    }
    char text[kConnectLineMax + 1];
    GetDlgItemTextA(hwnd, IDC_CONNECT_DATA, text, sizeof text);
    const std::string line = std::string(text) + "\r\n";
    g.pending += line;
    if (const int error = flush()) ShowStatusError(hwnd, error, kErrorMax);
    SetDlgItemTextA(hwnd, IDC_CONNECT_DATA, "");
    MakeRoomInReply(hwnd, line.size());
    InsertReply(hwnd, line.c_str());
}

void onConnected(HWND hwnd, int error) {
    if (error) {
        failConnection(hwnd, error);
        return;
    }
    ShowConnectedStatus(hwnd, g.q, kConnected, kConnectedTo);
    EnableWindow(GetDlgItem(hwnd, IDC_CONNECT_SEND), TRUE);
}

void onWritable(HWND hwnd) {
    ShowConnectedStatus(hwnd, g.q, kReadyToSend, kReadyToSendTo);
    if (const int error = flush()) ShowStatusError(hwnd, error, kErrorMax);
}

// A session keeps going however much comes: the field keeps the newest text.
void onReadable(HWND hwnd) { ReceiveSessionPiece(hwnd, g.q, 1000); }

void onClosed(HWND hwnd) { endConnection(hwnd, kConnectionClosed); }

// Its own connected step: a session also turns its Send button on.
constexpr QuerySteps kSteps{.failed = failConnection,
                            .found = connectToHost,
                            .connected = onConnected,
                            .writable = onWritable,
                            .readable = onReadable,
                            .closed = onClosed};

void onClose(HWND hwnd) {
    CloseQuerySocket(g.q);
    RECT r{};
    GetWindowRect(hwnd, &r);
    char host[kConnectHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_CONNECT_HOST, host, sizeof host);
    const UINT port = GetDlgItemInt(hwnd, IDC_CONNECT_PORT, nullptr, FALSE);
    shell::SaveSettings(kConnectSection, r, host, "", static_cast<int>(port), hwnd);
    DestroyWindow(hwnd);
}

void onDestroy() {
    CancelQueryLookup(g.q);
    shell::ClearToolSlot(IDD_CONNECT);
}

}  // namespace

INT_PTR RawConnectProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_SIZE: shell::ApplyLayout(hwnd, lParam, kLayout); return TRUE;
    case WM_COMMAND:
        if (wParam == static_cast<WPARAM>(IDC_CONNECT_GO)) {
            startConnection(hwnd);
            return TRUE;
        }
        if (wParam == static_cast<WPARAM>(IDC_CONNECT_SEND)) {
            sendLine(hwnd);
            return TRUE;
        }
        return FALSE;
    case WM_HOSTLOOKUP: OnQueryLookup(hwnd, g.q, wParam, lParam, kSteps); return TRUE;
    case WM_SOCKETEVENT: return OnQuerySocketEvent(hwnd, g.q, wParam, lParam, kSteps);
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    default: return FALSE;
    }
}

}  // namespace clients
