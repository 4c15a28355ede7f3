// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysinfo/system_info.h"

#include <cstdio>
#include <cstring>

#include "platform/sockets.h"
#include "platform/system.h"
#include "resources/ids.h"
#include "resources/project.h"
#include "shell/conventions.h"

namespace sysinfo {

using namespace platform;
using namespace shell;
using namespace resources;

namespace {

// Starts the sockets layer once more for its description record and cleans
// that start up again; the main window's own start stays in force.
void fillWinsockFields(HWND hwnd) {
    WSADATA data;
    if (const int error = WSAStartup(0x0101, &data)) {
        ShowErrorBox(hwnd, error);
        return;
    }
    SetDlgItemInt(hwnd, IDC_WINSOCK_VERSION, data.wVersion, FALSE);
    SetDlgItemTextA(hwnd, IDC_WINSOCK_DESCRIPTION, data.szDescription);
    SetDlgItemTextA(hwnd, IDC_WINSOCK_SYSTEM, data.szSystemStatus);
    SetDlgItemInt(hwnd, IDC_WINSOCK_MAXSOCKETS, data.iMaxSockets, FALSE);
    SetDlgItemInt(hwnd, IDC_WINSOCK_MAXUDP, data.iMaxUdpDg, FALSE);
    WSACleanup();
}

// Without an opener (xdg-utils is only recommended) the page would not
// open and the box would close as if it had: the user is told instead.
void openWebPage(HWND about) {
    if (ShellExecuteA(about, "open", kProjectPage, nullptr, nullptr, 0) > 32) return;
    MessageBoxA(about, NoBrowserText().c_str(), "Error", MB_OK);
}

}  // namespace

std::string NoBrowserText() {
    return std::string("No web browser could be started to open ") + kProjectPage + ".";
}

INT_PTR WinsockInfoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: fillWinsockFields(hwnd); return TRUE;
    case WM_COMMAND:
        if (wParam == IDC_WINSOCK_REFRESH) {
            fillWinsockFields(hwnd);
            return TRUE;
        }
        if (wParam == IDC_CLOSE) {
            DestroyWindow(hwnd);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE: DestroyWindow(hwnd); return TRUE;
    case WM_ACTIVATE: OnActivate(hwnd, wParam); return TRUE;
    case WM_DESTROY: ClearToolSlot(IDD_WINSOCK); return TRUE;
    default: return FALSE;
    }
}

INT_PTR AboutProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        if (wParam == IDC_ABOUT_WEBPAGE) {
            openWebPage(hwnd);
            EndDialog(hwnd, 0);
            return TRUE;
        }
        if (wParam == IDC_CLOSE) {
            EndDialog(hwnd, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndDialog(hwnd, 0); return TRUE;
    default: return FALSE;
    }
}

std::string AdapterAddressText(const std::uint8_t node[6]) {
    char text[64];
    std::snprintf(text, sizeof text, "MAC Address :  %.2X-%.2X-%.2X-%.2X-%.2X-%.2X", node[0], node[1], node[2],
                  node[3], node[4], node[5]);
    return text;
}

std::string AdapterText(const NetworkAdapter& adapter) {
    std::string text = AdapterAddressText(adapter.address.data()) + "\n\nInterface: " + adapter.name;
    if (!adapter.physical)
        text += " (a virtual one: no network card is up)";
    else if (!adapter.carrier)
        text += " (no link: no cable, or not connected)";
    return text;
}

// The adapter that stands for the machine, and which interface it is. (The
// node of a time-based UUID, which carries the same address, cannot say
// which.)
void ShowAdapterAddress(HWND owner) {
    const std::optional<NetworkAdapter> adapter = PreferredNetworkAdapter();
    const std::string text = adapter ? AdapterText(*adapter) : kNoAdapterText;
    MessageBoxA(owner, text.c_str(), "Network Adapter", MB_OK | MB_ICONINFORMATION);
}

}  // namespace sysinfo
