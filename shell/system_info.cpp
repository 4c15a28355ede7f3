// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/system_info.h"

#include <cstdio>
#include <cstring>

#include "platform/sockets.h"
#include "platform/system.h"
#include "resources/ids.h"
#include "resources/project.h"
#include "shell/conventions.h"

namespace shell {

using namespace platform;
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

}  // namespace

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
    case WM_DESTROY: ClearToolSlot(Tool::WinsockInfo); return TRUE;
    default: return FALSE;
    }
}

INT_PTR AboutProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        if (wParam == IDC_ABOUT_WEBPAGE) {
            ShellExecuteA(hwnd, "open", kProjectPage, nullptr, nullptr, 0);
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

// The node of a time-based UUID is an adapter's address. The platform says
// when it had no adapter to take it from: its node is then made up, and
// showing it would pass random bytes off as this machine's address.
void ShowAdapterAddress(HWND owner) {
    UUID uuid;
    const RPC_STATUS status = UuidCreate(&uuid);
    std::uint8_t bytes[16];
    std::memcpy(bytes, &uuid, sizeof bytes);
    const std::string text = status == RPC_S_OK ? AdapterAddressText(bytes + 10) : kNoAdapterText;
    MessageBoxA(owner, text.c_str(), "Network Adapter", MB_OK | MB_ICONINFORMATION);
}

}  // namespace shell
