// SPDX-License-Identifier: GPL-3.0-or-later
#include "throughput/network_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/sockets.h"
#include "resources/ids.h"
#include "shell/addresses.h"
#include "shell/conventions.h"
#include "shell/query_connection.h"
#include "shell/settings.h"

namespace throughput {

using namespace platform;
using namespace resources;

namespace {

constexpr std::size_t kHostMax = 99;
// Seconds from 1900-01-01 to 1970-01-01: the Time Protocol count of 1970.
constexpr std::int64_t kCountOf1970 = 2'208'988'800;
constexpr std::int64_t kEra = std::int64_t{1} << 32;
constexpr int kRequestSize = 100;

struct TimeState {
    SOCKET socket = INVALID_SOCKET;  // the request's, while one is outstanding
    // The server's name being looked up (0: none): the lookup may wait for a
    // name server for many seconds, so it runs off this thread and its answer
    // comes as a message, the button disabled meanwhile.
    HANDLE lookup = 0;
    HostEntryBuffer entry;
    std::uint32_t server = 0;  // network order: the address the request went to
};
TimeState g;

void setButton(HWND hwnd, BOOL enabled) { EnableWindow(GetDlgItem(hwnd, IDC_TIME_GET), enabled); }

void closeRequest() {
    if (g.lookup) WSACancelAsyncRequest(g.lookup);
    g.lookup = 0;
    if (g.socket != INVALID_SOCKET) closesocket(g.socket);
    g.socket = INVALID_SOCKET;
}

// The request is over, with `text` in the time field.
void endRequest(HWND hwnd, const char* text) {
    KillTimer(hwnd, TIMER_ID);
    SetDlgItemTextA(hwnd, IDC_TIME_TEXT, text);
    closeRequest();
    setButton(hwnd, TRUE);
}

// The name named no host. The time shown came from an earlier request (or
// is the local time of the opening): it is taken away rather than left to
// pass for the answer to this one.
void failLookup(HWND hwnd) {
    SetDlgItemTextA(hwnd, IDC_TIME_TEXT, "");
    MessageBoxA(hwnd, kNoHost, "Error", MB_OK);
    setButton(hwnd, TRUE);
}

void sendRequest(HWND hwnd, std::uint32_t server) {
    closeRequest();
    g.server = server;
    g.socket = socket(AF_INET, SOCK_DGRAM, 0);
    WSAAsyncSelect(g.socket, hwnd, WM_SOCKETEVENT, FD_READ);
    char request[kRequestSize] = "hello how are you";
    const sockaddr_in to = shell::SocketAddress(server, kTimePort);
    sendto(g.socket, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A request that could not be created or sent ends, like an unanswered
    // one, with the time-out.
    SetTimer(hwnd, TIMER_ID, kTimeOutMs);
}

void getTime(HWND hwnd) {
    char host[kHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_TIME_HOST, host, sizeof host);
    setButton(hwnd, FALSE);
    closeRequest();
    if (const std::uint32_t address = inet_addr(host); address != INADDR_NONE) return sendRequest(hwnd, address);
    g.lookup = WSAAsyncGetHostByName(hwnd, WM_HOSTLOOKUP, host, g.entry.bytes, MAXGETHOSTSTRUCT);
    if (!g.lookup) failLookup(hwnd);
}

void onLookupDone(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // The answer for a request given up (the dialog was closed) is not wanted.
    if (!g.lookup || wParam != g.lookup) return;
    g.lookup = 0;
    if (WSAGETASYNCERROR(lParam) != 0) return failLookup(hwnd);
    sendRequest(hwnd, shell::FirstAddress(g.entry));
}

// Only the server asked answers: a datagram from anywhere else (any host
// that can reach this port can send one) is read and thrown away.
bool fromServer(const sockaddr_in& from, int fromLength) {
    return fromLength >= static_cast<int>(sizeof from) && from.sin_family == AF_INET &&
           from.sin_addr.s_addr == g.server && from.sin_port == htons(kTimePort);
}

void onReply(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    if (WSAGETSELECTEVENT(lParam) != FD_READ) return;
    // A reply after the time-out, or to a request given up, finds its socket
    // closed and is not taken for the current one.
    if (g.socket == INVALID_SOCKET || wParam != g.socket) return;
    if (const int error = WSAGETSELECTERROR(lParam)) return endRequest(hwnd, shell::ErrorText(error).c_str());
    unsigned char reply[4];
    sockaddr_in from;
    int fromLength = sizeof from;
    const int n = recvfrom(g.socket, reinterpret_cast<char*>(reply), sizeof reply, 0,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        // Only a datagram longer than the buffer says so; its first 4 bytes
        // are the time.
        if (error != WSAEMSGSIZE) {
            // Nothing there after all: the request still waits.
            if (error == WSAEWOULDBLOCK) return;
            return endRequest(hwnd, shell::ErrorText(error).c_str());
        }
    } else if (n < static_cast<int>(sizeof reply)) {
        // Too short to hold a time: not the answer; the wait goes on, and the
        // time-out ends it if nothing better comes.
        return;
    }
    if (!fromServer(from, fromLength)) return;
    endRequest(hwnd, TimeReplyText(reply).c_str());
}

void onTimeOut(HWND hwnd) { endRequest(hwnd, kTimedOut); }

void onInit(HWND hwnd) {
    closeRequest();
    const shell::Settings s = shell::LoadSettings(kTimeSection);
    shell::PlaceDialog(hwnd, s, false);
    SendDlgItemMessageA(hwnd, IDC_TIME_HOST, EM_LIMITTEXT, kHostMax, 0);
    SetDlgItemTextA(hwnd, IDC_TIME_HOST, s.hostname);
    const std::string now = "Local time is " + TimeText(static_cast<std::int64_t>(std::time(nullptr))) + "\n";
    SetDlgItemTextA(hwnd, IDC_TIME_TEXT, now.c_str());
}

void onClose(HWND hwnd) {
    // Closing while a request waits withdraws it.
    closeRequest();
    RECT r{};
    GetWindowRect(hwnd, &r);
    char host[kHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_TIME_HOST, host, sizeof host);
    shell::SaveSettings(kTimeSection, r, host, "", 0, hwnd);
    DestroyWindow(hwnd);
}

void onDestroy(HWND hwnd) {
    KillTimer(hwnd, TIMER_ID);
    closeRequest();
    shell::ClearToolSlot(IDD_TIME);
}

}  // namespace

std::int64_t UnixSecondsFromTimeCount(std::uint32_t count) {
    const std::int64_t c = count;
    return c >= kCountOf1970 ? c - kCountOf1970 : c + kEra - kCountOf1970;
}

std::string TimeReplyText(const unsigned char (&reply)[4]) {
    std::uint32_t count = 0;
    std::memcpy(&count, reply, sizeof count);
    return TimeText(UnixSecondsFromTimeCount(ntohl(count)));
}

std::string TimeText(std::int64_t unixSeconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    // The one user-interface thread is the only caller.
    const std::tm* local = std::localtime(&t);
    if (!local || local->tm_wday < 0 || local->tm_wday > 6 || local->tm_mon < 0 || local->tm_mon > 11) return "\n";
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[local->tm_wday], kMonths[local->tm_mon],
                  local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec, local->tm_year + 1900);
    return text;
}

INT_PTR NetworkTimeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_COMMAND:
        if (wParam == static_cast<WPARAM>(IDC_TIME_GET)) {
            getTime(hwnd);
            return TRUE;
        }
        if (wParam == static_cast<WPARAM>(IDCANCEL)) {
            KillTimer(hwnd, TIMER_ID);
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return TRUE;
        }
        return FALSE;
    case WM_TIMER: onTimeOut(hwnd); return TRUE;
    case WM_HOSTLOOKUP: onLookupDone(hwnd, wParam, lParam); return TRUE;
    case WM_SOCKETEVENT: onReply(hwnd, wParam, lParam); return TRUE;
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_DESTROY: onDestroy(hwnd); return TRUE;
    default: return FALSE;
    }
}

}  // namespace throughput
