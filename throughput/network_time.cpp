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
    // A name the IPv4 lookup did not find is asked for its IPv6 addresses.
    std::string name;
    HANDLE lookup6 = 0;
    AddrInfoBuffer entry6;
    // The address the request went to, IPv4 or IPv6, port included.
    sockaddr_storage server;
};
TimeState g;

void setButton(HWND hwnd, BOOL enabled) { EnableWindow(GetDlgItem(hwnd, IDC_TIME_GET), enabled); }

void closeRequest() {
    if (g.lookup) WSACancelAsyncRequest(g.lookup);
    if (g.lookup6) WSACancelAsyncRequest(g.lookup6);
    g.lookup = 0;
    g.lookup6 = 0;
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

// `server` is a sockaddr_in or a sockaddr_in6, with the time port.
void sendRequest(HWND hwnd, const sockaddr_storage& server) {
    closeRequest();
    g.server = server;
    g.socket = socket(server.ss_family, SOCK_DGRAM, 0);
    WSAAsyncSelect(g.socket, hwnd, WM_SOCKETEVENT, FD_READ);
    char request[kRequestSize] = "hello how are you";
    sendto(g.socket, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&server),
           SockaddrLength(server.ss_family));
    // A request that could not be created or sent ends, like an unanswered
    // one, with the time-out.
    SetTimer(hwnd, TIMER_ID, kTimeOutMs);
}

void sendRequest(HWND hwnd, std::uint32_t server) {
    sockaddr_storage to;
    const sockaddr_in in = shell::SocketAddress(server, kTimePort);
    std::memcpy(static_cast<void*>(&to), &in, sizeof in);
    sendRequest(hwnd, to);
}

void sendRequest6(HWND hwnd, const in6_addr& server) {
    sockaddr_storage to;
    sockaddr_in6 in;
    in.sin6_family = AF_INET6;
    in.sin6_port = htons(kTimePort);
    in.sin6_addr = server;
    std::memcpy(static_cast<void*>(&to), &in, sizeof in);
    sendRequest(hwnd, to);
}

void getTime(HWND hwnd) {
    char host[kHostMax + 1];
    GetDlgItemTextA(hwnd, IDC_TIME_HOST, host, sizeof host);
    setButton(hwnd, FALSE);
    closeRequest();
    if (const std::uint32_t address = inet_addr(host); address != INADDR_NONE) return sendRequest(hwnd, address);
    if (in6_addr address6; inet_pton(AF_INET6, host, &address6) == 1) return sendRequest6(hwnd, address6);
    g.name = host;
    g.lookup = WSAAsyncGetHostByName(hwnd, WM_HOSTLOOKUP, host, g.entry.bytes, MAXGETHOSTSTRUCT);
    if (!g.lookup) failLookup(hwnd);
}

void onLookupDone(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // The answer for a request given up (the dialog was closed) is not wanted.
    if (g.lookup6 && wParam == g.lookup6) {
        g.lookup6 = 0;
        if (WSAGETASYNCERROR(lParam) != 0) return failLookup(hwnd);
        const addrinfo& first = *g.entry6.first();
        return sendRequest6(hwnd, reinterpret_cast<const sockaddr_in6*>(first.ai_addr)->sin6_addr);
    }
    if (!g.lookup || wParam != g.lookup) return;
    g.lookup = 0;
    const int error = WSAGETASYNCERROR(lParam);
    // A server the IPv4 lookup did not find may have IPv6 addresses; IPv4
    // is asked first, so that a name of both families is served as it was.
    if (error == WSAHOST_NOT_FOUND || error == WSANO_DATA) {
        g.lookup6 = WSAAsyncGetAddrInfo(hwnd, WM_HOSTLOOKUP, g.name.c_str(), AF_INET6, g.entry6.bytes,
                                        sizeof g.entry6.bytes);
        if (g.lookup6) return;
    }
    if (error != 0) return failLookup(hwnd);
    sendRequest(hwnd, shell::FirstAddress(g.entry));
}

// Only the server asked answers: a datagram from anywhere else (any host
// that can reach this port can send one) is read and thrown away.
bool fromServer(const sockaddr_storage& from, int fromLength) {
    if (from.ss_family != g.server.ss_family || fromLength < SockaddrLength(from.ss_family)) return false;
    return std::memcmp(&from, &g.server, static_cast<std::size_t>(SockaddrLength(from.ss_family))) == 0;
}

void onReply(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    if (WSAGETSELECTEVENT(lParam) != FD_READ) return;
    // A reply after the time-out, or to a request given up, finds its socket
    // closed and is not taken for the current one.
    if (g.socket == INVALID_SOCKET || wParam != g.socket) return;
    if (const int error = WSAGETSELECTERROR(lParam)) return endRequest(hwnd, shell::ErrorText(error).c_str());
    unsigned char reply[4];
    sockaddr_storage from;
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
