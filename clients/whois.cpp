// SPDX-License-Identifier: GPL-3.0-or-later
#include "clients/whois.h"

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

struct Server {
    int command;
    const char* host;
};
// The registries' whois servers, in the order of the menu.
constexpr Server kServers[] = {
    {IDM_WHOIS_AMERICAN, "whois.internic.net"},
    {IDM_WHOIS_EUROPEAN, "whois.ripe.net"},
    {IDM_WHOIS_ASIA_PACIFIC, "whois.apnic.net"},
    {IDM_WHOIS_NUMBERS, "whois.arin.net"},
    {IDM_WHOIS_MILITARY, "whois.nic.mil"},
};

struct WhoisState {
    QueryConnection q;
    HMENU menu = 0;
    bool sent = false;
};
WhoisState g;
// The chosen server outlives the dialog for the rest of the run.
int g_selection = IDM_WHOIS_AMERICAN;

constexpr shell::LayoutRule kLayout[] = {
    {IDC_WHOIS_QUERY, shell::Fixed(116), shell::Fixed(10), shell::Grows(-128), shell::Fixed(22)},
    {IDC_WHOIS_GO, shell::Fixed(9), shell::Fixed(41), shell::Grows(-18), shell::Fixed(25)},
    {IDC_REPLY, shell::Fixed(0), shell::Fixed(75), shell::Grows(0), shell::Grows(-95)},
    {IDC_STATUS, shell::Fixed(0), shell::Grows(-18), shell::Grows(0), shell::Fixed(18)},
};

void endQuery(HWND hwnd, const char* status) {
    CloseQuerySocket(g.q);
    EnableWindow(GetDlgItem(hwnd, IDC_WHOIS_GO), TRUE);
    ShowStatus(hwnd, status);
}

void failQuery(HWND hwnd, int error) { endQuery(hwnd, StatusErrorText(error, kErrorMax).c_str()); }

void chooseServer(int command) {
    g_selection = command;
    for (const Server& s : kServers)
        CheckMenuItem(g.menu, static_cast<UINT>(s.command), MF_BYCOMMAND | (s.command == command ? MF_CHECKED : MF_UNCHECKED));
}

void onInit(HWND hwnd) {
    CloseQuerySocket(g.q);
    const shell::Settings s = shell::LoadSettings(kWhoisSection);
    shell::PlaceDialog(hwnd, s, true);
    g.menu = GetMenu(hwnd);
    SendDlgItemMessageA(hwnd, IDC_WHOIS_QUERY, EM_LIMITTEXT, kWhoisQueryMax, 0);
    SetDlgItemTextA(hwnd, IDC_WHOIS_QUERY, s.hostname);
    // The saved server comes back. Only a server command is taken from the
    // file (any other number there must not act as a command), and the menu
    // always shows the server in force.
    if (WhoisServer(s.port))
        SendMessageA(hwnd, WM_COMMAND, static_cast<WPARAM>(s.port), 0);
    else
        chooseServer(g_selection);
}

void startQuery(HWND hwnd) {
    const char* server = WhoisServer(g_selection);
    g.sent = false;
    EnableWindow(GetDlgItem(hwnd, IDC_WHOIS_GO), FALSE);
    ShowStatus(hwnd, kLookingUp);
    if (const int error = StartQueryLookup(hwnd, g.q, server)) failQuery(hwnd, error);
    StartReply(hwnd, g.q);
}

void connectToHost(HWND hwnd) { ConnectQuery(hwnd, g.q, kWhoisPort, failQuery); }

// The query is the field's text when the connection becomes writable.
void sendQuery(HWND hwnd) {
    if (g.sent) return;
    char text[kWhoisQueryMax + 3];
    GetDlgItemTextA(hwnd, IDC_WHOIS_QUERY, text, static_cast<int>(kWhoisQueryMax + 1));
    const std::string request = std::string(text) + "\r\n";
    g.sent = send(g.q.socket, request.data(), static_cast<int>(request.size()), 0) != SOCKET_ERROR;
}

void onWritable(HWND hwnd) {
    ShowConnectedStatus(hwnd, g.q, kWaitingForReply, kWaitingForReplyFrom);
    sendQuery(hwnd);
}

void onReadable(HWND hwnd) {
    if (ReceiveReplyPiece(hwnd, g.q, 100, WhoisLineEnds)) endQuery(hwnd, kConnectionClosed);
}

void onClosed(HWND hwnd) { endQuery(hwnd, kConnectionClosed); }

constexpr QuerySteps kSteps{
    .failed = failQuery, .found = connectToHost, .writable = onWritable, .readable = onReadable, .closed = onClosed};

INT_PTR onCommand(HWND hwnd, WPARAM wParam) {
    const int id = LOWORD(wParam);
    if (WhoisServer(id)) {
        chooseServer(id);
        return TRUE;
    }
    if (id == IDC_WHOIS_GO) {
        startQuery(hwnd);
        return TRUE;
    }
    return FALSE;
}

void onClose(HWND hwnd) {
    CloseQuerySocket(g.q);
    RECT r{};
    GetWindowRect(hwnd, &r);
    char text[100];
    GetDlgItemTextA(hwnd, IDC_WHOIS_QUERY, text, sizeof text);
    shell::SaveSettings(kWhoisSection, r, text, "", g_selection, hwnd);
    DestroyWindow(hwnd);
}

void onDestroy() {
    CancelQueryLookup(g.q);
    g.menu = 0;
    shell::ClearToolSlot(IDD_WHOIS);
}

}  // namespace

const char* WhoisServer(int command) {
    for (const Server& s : kServers)
        if (s.command == command) return s.host;
    return nullptr;
}

std::string WhoisLineEnds(std::string_view piece) {
    piece = piece.substr(0, piece.find('\0'));
    std::string out;
    out.reserve(piece.size() * 2);
    for (std::size_t start = 0;;) {
        const std::size_t lf = piece.find('\n', start);
        if (lf == std::string_view::npos) {
            out.append(piece.substr(start));
            return out;
        }
        out.append(piece.substr(start, lf - start));
        out += "\r\n";
        start = lf + 1;
    }
}

INT_PTR WhoisProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_SIZE: shell::ApplyLayout(hwnd, lParam, kLayout); return TRUE;
    case WM_COMMAND: return onCommand(hwnd, wParam);
    case WM_HOSTLOOKUP: OnQueryLookup(hwnd, g.q, wParam, lParam, kSteps); return TRUE;
    case WM_SOCKETEVENT: return OnQuerySocketEvent(hwnd, g.q, wParam, lParam, kSteps);
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    default: return FALSE;
    }
}

}  // namespace clients
