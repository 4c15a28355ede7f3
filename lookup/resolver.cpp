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
    if (address == INADDR_NONE)
        g.pending = WSAAsyncGetHostByName(hwnd, WM_HOSTLOOKUP, host, g.entry.bytes, MAXGETHOSTSTRUCT);
    else
        g.pending = WSAAsyncGetHostByAddr(hwnd, WM_HOSTLOOKUP, reinterpret_cast<const char*>(&address), 4, AF_INET,
                                          g.entry.bytes, MAXGETHOSTSTRUCT);
    if (!g.pending) {
        // Refused before it started: no message will come, so say why now.
        shell::ShowErrorBox(hwnd, WSAGetLastError());
        EnableWindow(GetDlgItem(hwnd, IDC_RESOLVER_RESOLVE), TRUE);
    }
}

void onLookupDone(HWND hwnd, LPARAM lParam) {
    g.pending = 0;
    if (const int error = WSAGETASYNCERROR(lParam)) {
        shell::ShowErrorBox(hwnd, error);
    } else {
        const hostent& entry = *g.entry.entry();
        SetDlgItemTextA(hwnd, IDC_RESOLVER_NAME, entry.h_name);
        SetDlgItemTextA(hwnd, IDC_RESOLVER_ADDRESSES, AddressLines(entry).c_str());
        SetDlgItemTextA(hwnd, IDC_RESOLVER_ALIASES, AliasLines(entry).c_str());
        MessageBeep(0xFFFFFFFF);
    }
    EnableWindow(GetDlgItem(hwnd, IDC_RESOLVER_RESOLVE), TRUE);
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
    g.pending = 0;
    shell::ClearToolSlot(IDD_RESOLVER);
}

}  // namespace

std::string AddressLines(const hostent& entry) {
    std::string text;
    for (char** a = entry.h_addr_list; a && *a; ++a) {
        in_addr address;
        std::memcpy(&address.s_addr, *a, 4);
        text += inet_ntoa(address);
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
    case WM_HOSTLOOKUP: onLookupDone(hwnd, lParam); return TRUE;
    case WM_CLOSE: onClose(hwnd); return TRUE;
    case WM_ACTIVATE: shell::OnActivate(hwnd, wParam); return TRUE;
    case WM_DESTROY: onDestroy(); return TRUE;
    default: return FALSE;
    }
}

}  // namespace lookup
