// SPDX-License-Identifier: GPL-3.0-or-later
#include "clients/finger.h"

#include "shell/query_connection.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/settings.h"

namespace clients {

using namespace platform;
using namespace resources;
using namespace shell;

namespace {

constexpr std::size_t kErrorMax = 99;

struct FingerState {
    QueryConnection q;
    HFONT font = 0;
    std::string user;   // the user part of the query under way
    bool sent = false;  // its request went out
};
FingerState g;

constexpr shell::LayoutRule kLayout[] = {
    {IDC_FINGER_QUERY, shell::Fixed(116), shell::Fixed(10), shell::Grows(-128), shell::Fixed(22)},
    {IDC_FINGER_GO, shell::Fixed(9), shell::Fixed(41), shell::Grows(-18), shell::Fixed(25)},
    {IDC_REPLY, shell::Fixed(0), shell::Fixed(75), shell::Grows(0), shell::Grows(-95)},
    {IDC_STATUS, shell::Fixed(0), shell::Grows(-18), shell::Grows(0), shell::Fixed(18)},
};

void enableButton(HWND hwnd) { EnableWindow(GetDlgItem(hwnd, IDC_FINGER_GO), TRUE); }

// A query that failed or ended: its socket closed, the button back.
void endQuery(HWND hwnd, const char* status) {
    CloseQuerySocket(g.q);
    enableButton(hwnd);
    ShowStatus(hwnd, status);
}

void failQuery(HWND hwnd, int error) { endQuery(hwnd, StatusErrorText(error, kErrorMax).c_str()); }

void onInit(HWND hwnd) {
    // A socket left by a dialog that went down with the main window.
    CloseQuerySocket(g.q);
    g.font = CreateFontA(10, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "System");
    const shell::Settings s = shell::LoadSettings(kFingerSection);
    shell::PlaceDialog(hwnd, s, true);
    // The field holds no more than the working buffer takes.
    SendDlgItemMessageA(hwnd, IDC_FINGER_QUERY, EM_LIMITTEXT, kFingerTextMax, 0);
    SetDlgItemTextA(hwnd, IDC_FINGER_QUERY, s.hostname);
    SendDlgItemMessageA(hwnd, IDC_REPLY, WM_SETFONT, g.font, TRUE);
}

void connectToHost(HWND hwnd) { ConnectQuery(hwnd, g.q, kFingerPort, failQuery); }

void startQuery(HWND hwnd) {
    char text[kFingerTextMax + 1];
    GetDlgItemTextA(hwnd, IDC_FINGER_QUERY, text, sizeof text);
    const FingerQuery query = SplitFingerQuery(text);
    // A user part longer than the query buffer is refused, not cut: a cut
    // name would ask about somebody else.
    if (query.user.size() > kFingerUserMax) {
        ShowStatusError(hwnd, WSAENAMETOOLONG, kErrorMax);
        return;
    }
    g.user = query.user;
    g.sent = false;
    EnableWindow(GetDlgItem(hwnd, IDC_FINGER_GO), FALSE);
    ShowStatus(hwnd, kLookingUp);
    // An address typed as such, of either family, needs no lookup.
    if (TakeQueryAddress(g.q, query.host.c_str()))
        connectToHost(hwnd);
    else if (const int error = StartQueryLookup(hwnd, g.q, query.host.c_str()))
        failQuery(hwnd, error);
    StartReply(hwnd, g.q);
}

void sendRequest() {
    if (g.sent) return;
    const std::string request = FingerRequest(g.user);
    // Sent whole or not at all; after a send that would block, the next
    // FD_WRITE tries again.
    g.sent = send(g.q.socket, request.data(), static_cast<int>(request.size()), 0) != SOCKET_ERROR;
}

void onWritable(HWND hwnd) {
    ShowConnectedStatus(hwnd, g.q, kWaitingForReply, kWaitingForReplyFrom);
    sendRequest();
}

void onReadable(HWND hwnd) {
    if (ReceiveReplyPiece(hwnd, g.q, 100)) endQuery(hwnd, kConnectionClosed);
}

void onClosed(HWND hwnd) { endQuery(hwnd, kConnectionClosed); }

constexpr QuerySteps kSteps{
    .failed = failQuery, .found = connectToHost, .writable = onWritable, .readable = onReadable, .closed = onClosed};

void onClose(HWND hwnd) {
    CloseQuerySocket(g.q);
    RECT r{};
    GetWindowRect(hwnd, &r);
    char text[kFingerTextMax + 1];
    GetDlgItemTextA(hwnd, IDC_FINGER_QUERY, text, sizeof text);
    shell::SaveSettings(kFingerSection, r, text, "", 0, hwnd);
    DestroyWindow(hwnd);
}

void onDestroy() {
    CancelQueryLookup(g.q);
    DeleteObject(g.font);
    g.font = 0;
    shell::ClearToolSlot(IDD_FINGER);
}

}  // namespace

FingerQuery SplitFingerQuery(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos) return {"", std::string(text)};
    return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

std::string FingerRequest(std::string_view user) { return std::string(user) + "\r\n"; }

INT_PTR FingerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_SIZE: shell::ApplyLayout(hwnd, lParam, kLayout); return TRUE;
    case WM_COMMAND:
        if (wParam != static_cast<WPARAM>(IDC_FINGER_GO)) return FALSE;
        startQuery(hwnd);
        return TRUE;
    case WM_HOSTLOOKUP: OnQueryLookup(hwnd, g.q, wParam, lParam, kSteps); return TRUE;
    case WM_SOCKETEVENT: return OnQuerySocketEvent(hwnd, g.q, wParam, lParam, kSteps);
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    default: return FALSE;
    }
}

}  // namespace clients
