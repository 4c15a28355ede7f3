// SPDX-License-Identifier: GPL-3.0-or-later
#include "clients/mail_check.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/text.h"
#include "shell/query_connection.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/settings.h"

namespace clients {

using namespace platform;
using namespace resources;
using namespace shell;

namespace {

constexpr std::size_t kTextMax = 99;

struct MailCheckState {
    QueryConnection q;
    Pop3State state = Pop3State::Greeting;
    std::string reply;        // the server reply being collected
    bool loggingIn = false;   // the exchange of this connection has begun
};
MailCheckState g;

void endCheck(HWND hwnd) {
    CloseQuerySocket(g.q);
    EnableWindow(GetDlgItem(hwnd, IDC_MAIL_CHECK), TRUE);
}

void failCheck(HWND hwnd, int error) {
    ShowStatusError(hwnd, error, kTextMax);
    endCheck(hwnd);
}

void onInit(HWND hwnd) {
    CloseQuerySocket(g.q);
    const shell::Settings s = shell::LoadSettings(kMailCheckSection);
    shell::PlaceDialog(hwnd, s, false);
    SendDlgItemMessageA(hwnd, IDC_MAIL_SERVER, EM_LIMITTEXT, kTextMax, 0);
    SendDlgItemMessageA(hwnd, IDC_MAIL_USER, EM_LIMITTEXT, kMailTextMax, 0);
    SendDlgItemMessageA(hwnd, IDC_MAIL_PASSWORD, EM_LIMITTEXT, kMailTextMax, 0);
    SetDlgItemTextA(hwnd, IDC_MAIL_SERVER, s.hostname);
    SetDlgItemTextA(hwnd, IDC_MAIL_USER, s.string);
}

void startCheck(HWND hwnd) {
    char server[kTextMax + 1];
    GetDlgItemTextA(hwnd, IDC_MAIL_SERVER, server, sizeof server);
    EnableWindow(GetDlgItem(hwnd, IDC_MAIL_CHECK), FALSE);
    ShowStatus(hwnd, kLookingUp);
    g.loggingIn = false;
    // An address of either family is looked up too: the lookup hands it
    // back as it is.
    if (const int error = StartQueryLookup(hwnd, g.q, server)) failCheck(hwnd, error);
}

void connectToHost(HWND hwnd) { ConnectQuery(hwnd, g.q, kPop3Port, failCheck); }

// Forgets a password (or any command line) once it has been sent.
void wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = '\0';
    s.clear();
}

void sendCommand(HWND hwnd, Pop3Command command) {
    if (command == Pop3Command::None) return;
    char text[kTextMax + 1] = "";
    if (command == Pop3Command::User) GetDlgItemTextA(hwnd, IDC_MAIL_USER, text, sizeof text);
    if (command == Pop3Command::Pass) GetDlgItemTextA(hwnd, IDC_MAIL_PASSWORD, text, sizeof text);
    std::string line = Pop3CommandLine(command, text);
    send(g.q.socket, line.data(), static_cast<int>(line.size()), 0);
    wipe(line);
    for (char& c : text) *static_cast<volatile char*>(&c) = '\0';
}

void receivePiece(HWND hwnd) {
    char chunk[100];
    const int n = recv(g.q.socket, chunk, sizeof chunk, 0);
    const std::optional<Pop3Step> step =
        Pop3TakePiece(g.state, g.reply, std::string_view(chunk, n > 0 ? static_cast<std::size_t>(n) : 0));
    if (!step) return;
    if (!step->status.empty()) ShowStatus(hwnd, step->status.c_str());
    sendCommand(hwnd, step->command);
}

// Once per connection: a later FD_WRITE must not restart the exchange.
void onWritable(HWND hwnd) {
    if (g.loggingIn) return;
    g.loggingIn = true;
    ShowConnectedStatus(hwnd, g.q, kLoggingIn, kLoggingInTo);
    g.state = Pop3State::Greeting;
    g.reply.clear();
}

constexpr QuerySteps kSteps{
    .failed = failCheck, .found = connectToHost, .writable = onWritable, .readable = receivePiece, .closed = endCheck};

void onClose(HWND hwnd) {
    CloseQuerySocket(g.q);
    RECT r{};
    GetWindowRect(hwnd, &r);
    char server[kTextMax + 1];
    char user[kTextMax + 1];
    GetDlgItemTextA(hwnd, IDC_MAIL_SERVER, server, sizeof server);
    GetDlgItemTextA(hwnd, IDC_MAIL_USER, user, sizeof user);
    // The password is never written anywhere.
    shell::SaveSettings(kMailCheckSection, r, server, user, 0, hwnd);
    DestroyWindow(hwnd);
}

void onDestroy() {
    CancelQueryLookup(g.q);
    shell::ClearToolSlot(IDD_MAILCHECK);
}

}  // namespace

int Pop3MessageCount(std::string_view reply) {
    if (reply.size() < 4) return 0;
    std::size_t i = 4;
    while (i < reply.size() && (reply[i] == ' ' || (reply[i] >= '\t' && reply[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < reply.size() && (reply[i] == '+' || reply[i] == '-')) negative = reply[i++] == '-';
    long long value = 0;
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) {
        value = value * 10 + (reply[i] - '0');
        if (value > INT_MAX) value = INT_MAX;  // a count beyond reason stays the largest one shown
    }
    return static_cast<int>(negative ? -value : value);
}

Pop3Step Pop3Advance(Pop3State state, std::string_view reply) {
    // QUIT went out already: a server that keeps talking is heard, not
    // answered, or it could hold the check in an endless exchange.
    const Pop3Command afterwards = state == Pop3State::Quitting ? Pop3Command::None : Pop3Command::Quit;
    Pop3Step step{state, afterwards, ""};
    if (!reply.empty() && reply[0] == '-') {
        step.status = std::string(reply);
        step.state = Pop3State::Quitting;
    }
    switch (step.state) {
    case Pop3State::Greeting:
        step.state = Pop3State::UserSent;
        step.command = Pop3Command::User;
        break;
    case Pop3State::UserSent:
        step.state = Pop3State::PasswordSent;
        step.command = Pop3Command::Pass;
        break;
    case Pop3State::PasswordSent:
        step.state = Pop3State::CountRequested;
        step.command = Pop3Command::Stat;
        break;
    case Pop3State::CountRequested: {
        char text[100];
        std::snprintf(text, sizeof text, "You have %d messages.", Pop3MessageCount(reply));
        step.status = text;
        step.state = Pop3State::Quitting;
        break;
    }
    case Pop3State::Quitting: break;
    }
    return step;
}

std::optional<Pop3Step> Pop3TakePiece(Pop3State& state, std::string& reply, std::string_view piece) {
    piece = piece.substr(0, piece.find('\0'));
    // What does not fit the reply buffer is cut; the reply still ends at its
    // carriage return, so each reply is answered once.
    reply.append(piece.substr(0, kPop3ReplyMax - std::min(reply.size(), kPop3ReplyMax)));
    if (piece.find('\r') == std::string_view::npos) return std::nullopt;
    std::string_view whole = reply;
    // A reply cut at the buffer's end may have lost the end of its last
    // character, which is then not shown at all rather than shown broken.
    if (whole.size() == kPop3ReplyMax) whole.remove_suffix(UnfinishedCharacter(whole));
    Pop3Step step = Pop3Advance(state, whole);
    state = step.state;
    reply.clear();
    return step;
}

std::string Pop3CommandLine(Pop3Command command, std::string_view text) {
    switch (command) {
    case Pop3Command::User: return "USER " + std::string(text) + "\r\n";
    case Pop3Command::Pass: return "PASS " + std::string(text) + "\r\n";
    case Pop3Command::Stat: return "STAT\r\n";
    case Pop3Command::Quit: return "QUIT\r\n";
    case Pop3Command::None: break;
    }
    return {};
}

INT_PTR MailCheckProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_COMMAND:
        if (wParam != static_cast<WPARAM>(IDC_MAIL_CHECK)) return FALSE;
        startCheck(hwnd);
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
