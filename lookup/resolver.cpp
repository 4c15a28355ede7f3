// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/resolver.h"

#include <cstring>

#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/settings.h"

namespace lookup {

using namespace platform;
using namespace resources;

namespace {

struct ResolverState {
    HostEntryBuffer entry;
    HANDLE pending = 0;
    // A name's IPv6 addresses, asked for once its IPv4 lookup has answered:
    // the host entry holds one family only.
    AddrInfoBuffer entry6;
    HANDLE pending6 = 0;
    std::string name;          // the name being looked up
    std::string addressLines;  // what the IPv4 lookup found
    int error4 = 0;            // and why it found nothing
};
ResolverState g;

void onInit(HWND hwnd) {
    const shell::Settings s = shell::LoadSettings(kResolverSection);
    shell::PlaceDialog(hwnd, s, false);
    SetDlgItemTextA(hwnd, IDC_RESOLVER_HOST, s.hostname);
}

void startLookup(HWND hwnd) {
    SetDlgItemTextA(hwnd, IDC_RESOLVER_NAME, "");
    SetDlgItemTextA(hwnd, IDC_RESOLVER_ALIASES, "");
    SetDlgItemTextA(hwnd, IDC_RESOLVER_ADDRESSES, "");
    EnableWindow(GetDlgItem(hwnd, IDC_RESOLVER_RESOLVE), FALSE);
    char host[100];
    GetDlgItemTextA(hwnd, IDC_RESOLVER_HOST, host, sizeof host);
    const std::uint32_t address = inet_addr(host);
    in6_addr address6;
    g.name.clear();
    g.addressLines.clear();
    if (address != INADDR_NONE) {
        g.pending = WSAAsyncGetHostByAddr(hwnd, WM_HOSTLOOKUP, reinterpret_cast<const char*>(&address), 4, AF_INET,
                                          g.entry.bytes, MAXGETHOSTSTRUCT);
    } else if (inet_pton(AF_INET6, host, &address6) == 1) {
        g.pending = WSAAsyncGetHostByAddr(hwnd, WM_HOSTLOOKUP, reinterpret_cast<const char*>(&address6), 16, AF_INET6,
                                          g.entry.bytes, MAXGETHOSTSTRUCT);
    } else {
        g.name = host;
        g.pending = WSAAsyncGetHostByName(hwnd, WM_HOSTLOOKUP, host, g.entry.bytes, MAXGETHOSTSTRUCT);
    }
    if (!g.pending) {
        // Refused before it started: no message will come, so say why now.
        shell::ShowErrorBox(hwnd, WSAGetLastError());
        EnableWindow(GetDlgItem(hwnd, IDC_RESOLVER_RESOLVE), TRUE);
    }
}

// A name that the IPv4 lookup did not find, or found without IPv4
// addresses, may still have IPv6 ones; any other failure is the lookup's.
bool mayHaveIpv6(int error) { return error == 0 || error == WSAHOST_NOT_FOUND || error == WSANO_DATA; }

void finish(HWND hwnd) { EnableWindow(GetDlgItem(hwnd, IDC_RESOLVER_RESOLVE), TRUE); }

void onLookupDone(HWND hwnd, LPARAM lParam) {
    g.pending = 0;
    const int error = WSAGETASYNCERROR(lParam);
    if (!error) {
        const hostent& entry = *g.entry.entry();
        g.addressLines = AddressLines(entry);
        SetDlgItemTextA(hwnd, IDC_RESOLVER_NAME, entry.h_name);
        SetDlgItemTextA(hwnd, IDC_RESOLVER_ADDRESSES, g.addressLines.c_str());
        SetDlgItemTextA(hwnd, IDC_RESOLVER_ALIASES, AliasLines(entry).c_str());
    }
    // A name's IPv6 addresses follow its IPv4 ones; Resolve stays off until
    // they are in.
    if (!g.name.empty() && mayHaveIpv6(error)) {
        g.error4 = error;
        g.pending6 = WSAAsyncGetAddrInfo(hwnd, WM_HOSTLOOKUP, g.name.c_str(), AF_INET6, g.entry6.bytes,
                                         sizeof g.entry6.bytes);
        if (g.pending6) return;
    }
    if (error)
        shell::ShowErrorBox(hwnd, error);
    else
        MessageBeep(0xFFFFFFFF);
    finish(hwnd);
}

void onIpv6LookupDone(HWND hwnd, LPARAM lParam) {
    g.pending6 = 0;
    const int error = WSAGETASYNCERROR(lParam);
    if (!error) {
        const addrinfo& first = *g.entry6.first();
        // Found by IPv6 alone: the name is the one that list gives.
        if (g.error4) SetDlgItemTextA(hwnd, IDC_RESOLVER_NAME, first.ai_canonname);
        SetDlgItemTextA(hwnd, IDC_RESOLVER_ADDRESSES, (g.addressLines + AddressLines(first)).c_str());
        MessageBeep(0xFFFFFFFF);
    } else if (g.error4) {
        // Neither family: the IPv4 lookup's answer says why.
        shell::ShowErrorBox(hwnd, g.error4);
    } else if (error == WSAENOBUFS) {
        // The IPv4 addresses stand; the box says the IPv6 ones did not fit.
        shell::ShowErrorBox(hwnd, error);
    } else {
        // IPv4 addresses only, or none known of IPv6 (a name server that
        // cannot be reached, as off line, where the hosts file answered):
        // the answer found stands as found, without a box against it.
        MessageBeep(0xFFFFFFFF);
    }
    finish(hwnd);
}

void onClose(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    char host[100];
    GetDlgItemTextA(hwnd, IDC_RESOLVER_HOST, host, sizeof host);
    shell::SaveSettings(kResolverSection, r, host, "", 0, hwnd);
    DestroyWindow(hwnd);
}

void onDestroy() {
    // A lookup still under way has nobody left to tell.
    if (g.pending) WSACancelAsyncRequest(g.pending);
    if (g.pending6) WSACancelAsyncRequest(g.pending6);
    g.pending = 0;
    g.pending6 = 0;
    shell::ClearToolSlot(IDD_RESOLVER);
}

}  // namespace

std::string AddressLines(const hostent& entry) {
    std::string text;
    const int family = entry.h_addrtype == AF_INET6 && entry.h_length == 16 ? AF_INET6 : AF_INET;
    for (char** a = entry.h_addr_list; a && *a; ++a) {
        char address[INET6_ADDRSTRLEN];
        if (!inet_ntop(family, *a, address, sizeof address)) continue;
        text += address;
        text += "\r\n";
    }
    return text;
}

std::string AddressLines(const addrinfo& first) {
    std::string text;
    for (const addrinfo* a = &first; a; a = a->ai_next) {
        char address[INET6_ADDRSTRLEN];
        const void* bytes = nullptr;
        if (a->ai_family == AF_INET6)
            bytes = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        else if (a->ai_family == AF_INET)
            bytes = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        if (!bytes || !inet_ntop(a->ai_family, bytes, address, sizeof address)) continue;
        text += address;
        text += "\r\n";
    }
    return text;
}

std::string AliasLines(const hostent& entry) {
    std::string text;
    for (char** a = entry.h_aliases; a && *a; ++a) {
        text += *a;
        text += "\r\n";
    }
    return text;
}

INT_PTR ResolverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: onInit(hwnd); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_RESOLVER_RESOLVE) {
            startLookup(hwnd);
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_CLOSE) {
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return TRUE;
        }
        return FALSE;
    case WM_HOSTLOOKUP:
        if (wParam != 0 && wParam == g.pending6)
            onIpv6LookupDone(hwnd, lParam);
        else
            onLookupDone(hwnd, lParam);
        return TRUE;
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
    default: return FALSE;
    }
}

}  // namespace lookup
