// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/listener.h"

#include <algorithm>
#include <vector>

#include "platform/sockets.h"
#include "platform/text.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/addresses.h"
#include "shell/listening.h"
#include "shell/settings.h"

namespace ports {

using namespace platform;
using namespace resources;

namespace {

struct ListenerState {
    SOCKET listening = INVALID_SOCKET;
    bool udp = false;
    // Timer 1 is armed: events wait for it to take the next one, after a
    // failed accept or receive, or after a turn of kEventsPerTurn.
    bool waiting = false;
    int taken = 0;  // events taken in this turn
    std::size_t dropped = 0;  // log lines dropped to keep it within its cap
};
ListenerState g;

constexpr shell::LayoutRule kLayout[] = {
    {IDC_LISTEN_LOG, shell::Fixed(11), shell::Fixed(73), shell::Grows(-20), shell::Grows(-86)},
};

void setButtons(HWND hwnd, bool listening) {
    EnableWindow(GetDlgItem(hwnd, IDC_LISTEN_GO), listening ? FALSE : TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_LISTEN_STOP), listening ? TRUE : FALSE);
}

void closeListening(HWND hwnd) {
    KillTimer(hwnd, TIMER_ID);
    g.waiting = false;
    if (g.listening == INVALID_SOCKET) return;
    closesocket(g.listening);
    g.listening = INVALID_SOCKET;
}

void insertLine(HWND hwnd, const std::string& line) {
    SendDlgItemMessageA(hwnd, IDC_LISTEN_LOG, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(line.c_str()));
}

void deleteLine(HWND hwnd, int index) {
    SendDlgItemMessageA(hwnd, IDC_LISTEN_LOG, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

// A full log drops its oldest lines under a first line that counts what
// went. The user may be reading somewhere in it: the lines in view stay in
// view, moved up in the list by as many lines as went before them (a view
// at the end so stays at the end), unless they went themselves. A drop takes
// kListenerLogDrop lines at once, so it comes once per that many lines.
void makeRoom(HWND hwnd) {
    const auto count = static_cast<int>(SendDlgItemMessageA(hwnd, IDC_LISTEN_LOG, LB_GETCOUNT, 0, 0));
    if (count < kListenerLogMax) return;
    const auto top = static_cast<int>(SendDlgItemMessageA(hwnd, IDC_LISTEN_LOG, LB_GETTOPINDEX, 0, 0));
    const int noteLines = g.dropped ? 1 : 0;
    const int drop = std::min(kListenerLogDrop, count - noteLines);
    for (int i = 0; i < drop; ++i) deleteLine(hwnd, noteLines);
    if (noteLines) deleteLine(hwnd, 0);
    g.dropped += static_cast<std::size_t>(drop);
    SendDlgItemMessageA(hwnd, IDC_LISTEN_LOG, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(DroppedLine(g.dropped).c_str()));
    // Before the drop, line `top` had `noteLines + drop` lines above it that
    // are gone now, and one note line above it again.
    const int keptTop = top >= noteLines + drop ? top - noteLines - drop + 1 : 0;
    SendDlgItemMessageA(hwnd, IDC_LISTEN_LOG, LB_SETTOPINDEX, static_cast<WPARAM>(keptTop), 0);
}

void addToLog(HWND hwnd, const std::string& line) {
    makeRoom(hwnd);
    insertLine(hwnd, line);

}

void waitFor(HWND hwnd, unsigned ms) {
    g.waiting = true;
    g.taken = 0;
    SetTimer(hwnd, TIMER_ID, ms);
}

void onInit(HWND hwnd) {
    // A socket left by a dialog that went down with the main window.
    closeListening(hwnd);
    g.dropped = 0;
    const shell::Settings s = shell::LoadSettings(kListenerSection);
    shell::PlaceDialog(hwnd, s, true);
    SetDlgItemInt(hwnd, IDC_LISTEN_PORT, static_cast<UINT>(s.port), FALSE);
    SendDlgItemMessageA(hwnd, IDC_LISTEN_TCP, BM_SETCHECK, BST_CHECKED, 0);
}

// The socket could not be set up: the reason in a box, the dialog Stopped.
void failListen(HWND hwnd, SOCKET s, int error) {
    shell::ShowErrorBox(hwnd, error);
    if (s != INVALID_SOCKET) closesocket(s);
}

// Port 0 lets the system choose; the user is told which port it chose.
void showChosenPort(HWND hwnd) {
    sockaddr_storage local;
    int length = sizeof local;
    if (getsockname(g.listening, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
    addToLog(hwnd, ChosenPortLine(g.udp, shell::PortOf(local)));
}

void startListening(HWND hwnd) {
    closeListening(hwnd);
    // A text that is no port is refused: read as 0 it would open a port the
    // system chooses, cut to 16 bits one nobody typed. (The Listener reads
    // the field more strictly than the shared ReadPortField, which other
    // tools keep.)
    char typed[100] = {};
    GetDlgItemTextA(hwnd, IDC_LISTEN_PORT, typed, sizeof typed);
    const std::optional<std::uint16_t> port = ListenPort(typed);
    if (!port) {
        MessageBoxA(hwnd, shell::kBadPortText, "Error", MB_OK);
        return;
    }
    const bool udp = SendDlgItemMessageA(hwnd, IDC_LISTEN_UDP, BM_GETCHECK, 0, 0) == BST_CHECKED;
    const int type = udp ? SOCK_DGRAM : SOCK_STREAM;
    int error = 0;
    const SOCKET s = shell::BindLocalPort(type, *port, error);
    if (s == INVALID_SOCKET) {
        failListen(hwnd, s, error);
        return;
    }
    if (const int listenError = shell::ListenOn(s, type, hwnd, FD_READ | FD_OOB | FD_ACCEPT)) {
        failListen(hwnd, s, listenError);
        return;
    }
    g.listening = s;
    g.udp = udp;
    setButtons(hwnd, true);
    if (*port == 0) showChosenPort(hwnd);
}

void stopListening(HWND hwnd) {
    closeListening(hwnd);
    setButtons(hwnd, false);
}

// One pending connection: logged, then closed without a byte either way.
void acceptOne(HWND hwnd) {
    sockaddr_storage peer;
    int length = sizeof peer;
    const SOCKET accepted = accept(g.listening, reinterpret_cast<sockaddr*>(&peer), &length);
    if (accepted == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return;  // the caller went before it was taken
        addToLog(hwnd, FailureLine("TCP connection not accepted", error));
        waitFor(hwnd, kRetryDelayMs);
        return;
    }
    addToLog(hwnd, ConnectionLine(shell::AddressText(peer).c_str()));
    closesocket(accepted);
}

void receiveOne(HWND hwnd) {
    char data[kDatagramShown + 1];
    sockaddr_storage from;
    int length = sizeof from;
    int n = recvfrom(g.listening, data, static_cast<int>(kDatagramShown), 0, reinterpret_cast<sockaddr*>(&from), &length);
    bool cut = false;
    if (n == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return;
        if (error != WSAEMSGSIZE) {
            addToLog(hwnd, FailureLine("UDP data not received", error));
            waitFor(hwnd, kRetryDelayMs);
            return;
        }
        // The buffer holds the datagram's first bytes.
        n = static_cast<int>(kDatagramShown);
        cut = true;
    }
    addToLog(hwnd, DatagramLine(shell::AddressText(from).c_str(), std::string_view(data, static_cast<std::size_t>(n)), cut));
}

INT_PTR onSocketEvent(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    const WORD event = WSAGETSELECTEVENT(lParam);
    if (event != FD_ACCEPT && event != FD_READ) return FALSE;
    if (g.listening == INVALID_SOCKET || wParam != g.listening || g.waiting) return TRUE;
    // Not taking the event leaves it disabled until the timer takes it.
    if (++g.taken > kEventsPerTurn) {
        waitFor(hwnd, kTurnDelayMs);
        return TRUE;
    }
    if (event == FD_ACCEPT)
        acceptOne(hwnd);
    else
        receiveOne(hwnd);
    return TRUE;
}

void onTimer(HWND hwnd) {
    KillTimer(hwnd, TIMER_ID);
    g.waiting = false;
    g.taken = 1;
    if (g.listening == INVALID_SOCKET) return;
    if (g.udp)
        receiveOne(hwnd);
    else
        acceptOne(hwnd);
}

void onClose(HWND hwnd) {
    closeListening(hwnd);
    RECT r{};
    GetWindowRect(hwnd, &r);
    const UINT port = GetDlgItemInt(hwnd, IDC_LISTEN_PORT, nullptr, FALSE);
    shell::SaveSettings(kListenerSection, r, "", "", static_cast<int>(port), hwnd);
    DestroyWindow(hwnd);
}

void onDestroy(HWND hwnd) {
    closeListening(hwnd);
    shell::ClearToolSlot(IDD_LISTENER);
}

void appendEscape(std::string& out, unsigned char byte) {
    switch (byte) {
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    }
}

// The code point of a character that turns the direction of the text after
// it (U+202A to U+202E, U+2066 to U+2069) that starts `text`, or 0. From a
// stranger, one would make the rest of the line read backwards.
unsigned directionControlAt(std::string_view text) {
    if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2) return 0;
    const auto second = static_cast<unsigned char>(text[1]), third = static_cast<unsigned char>(text[2]);
    if (second == 0x80 && third >= 0xAA && third <= 0xAE) return 0x2000u + (third - 0x80u);
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 0x2040u + (third - 0x80u);
    return 0;
}

}  // namespace

std::optional<std::uint16_t> ListenPort(std::string_view typed) {
    if (typed.empty()) return 0;
    const auto first = typed.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view digits = typed.substr(first, typed.find_last_not_of(' ') - first + 1);
    unsigned long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string ConnectionLine(std::string_view from) { return "TCP connection from: " + std::string(from); }

std::string DatagramLine(std::string_view from, std::string_view data, bool cut) {
    std::string line = "UDP data from: " + std::string(from) + " -- ";
    if (const std::size_t nul = data.find('\0'); nul != std::string_view::npos)
        data = data.substr(0, nul);
    else if (cut)
        // The cut may have split the last character; what is shown of it
        // would read as some other character.
        data.remove_suffix(UnfinishedCharacter(data));
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (const unsigned turn = directionControlAt(data.substr(i))) {
            static constexpr char kHex[] = "0123456789abcdef";
            line += "\\u";
            for (const int shift : {12, 8, 4, 0}) line += kHex[(turn >> shift) & 0x0F];
            i += 2;
        } else if (byte < 0x20 || byte == 0x7F || byte == '\\') {
            appendEscape(line, byte);
        } else {
            line += data[i];
        }
    }
    if (cut) line += kDatagramCutMark;
    return line;
}

std::string ChosenPortLine(bool udp, std::uint16_t port) {
    return std::string("Listening on ") + (udp ? "UDP" : "TCP") + " port " + std::to_string(port) +
           ", which the system chose.";
}

std::string FailureLine(const char* what, int error) { return std::string(what) + ": " + shell::ErrorText(error); }

std::string DroppedLine(std::size_t dropped) {
    return "(" + std::to_string(dropped) + " earlier lines dropped: the log keeps the newest ones)";
}

INT_PTR ListenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_SIZE: shell::ApplyLayout(hwnd, lParam, kLayout); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_COMMAND:
        if (wParam == static_cast<WPARAM>(IDC_LISTEN_GO)) {
            startListening(hwnd);
            return TRUE;
        }
        if (wParam == static_cast<WPARAM>(IDC_LISTEN_STOP)) {
            stopListening(hwnd);
            return TRUE;
        }
        return FALSE;
    case WM_SOCKETEVENT: return onSocketEvent(hwnd, wParam, lParam);
    case WM_TIMER: onTimer(hwnd); return TRUE;
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_DESTROY: onDestroy(hwnd); return TRUE;
    default: return FALSE;
    }
}

}  // namespace ports
