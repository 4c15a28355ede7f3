// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <cstring>
#include <optional>

#include "clients/finger.h"
#include "clients/mail_check.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "icmp/ping.h"
#include "icmp/traceroute.h"
#include "lookup/resolver.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "ports/listener.h"
#include "ports/scanner.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/settings.h"
#include "sysinfo/system_info.h"
#include "throughput/network_time.h"
#include "throughput/speed_check.h"
#include "throughput/speed_server.h"

namespace app {

using namespace platform;
using namespace shell;
using namespace resources;

namespace {

struct MainState {
    HWND window = 0;
    int width = 0;
    int height = 0;
    int splitRow = 0;
    HPEN grayPen = 0;
    // The lookups of the local identity under way (0: none): the machine's
    // own name, then its address backwards.
    HANDLE nameLookup = 0;
    HANDLE addressLookup = 0;
    HostEntryBuffer nameEntry;
    HostEntryBuffer reverseLookup;
};
MainState g;

constexpr const char* kNotOnline = "Are you online?";

// Commands that open a modeless tool, each into its slot.
struct ToolCommand {
    int id;
    int templateId;
    DLGPROC proc;
};

constexpr ToolCommand kToolCommands[] = {
    {IDC_HOSTLOOKUP, IDD_RESOLVER, lookup::ResolverProc},
    {IDC_TRACEROUTE, IDD_TRACEROUTE, icmp::TracerouteProc},
    {IDC_PING, IDD_PING, icmp::PingProc},
    {IDC_WINSOCK, IDD_WINSOCK, sysinfo::WinsockInfoProc},
    {IDC_TIME, IDD_TIME, throughput::NetworkTimeProc},
    {IDC_FINGER, IDD_FINGER, clients::FingerProc},
    {IDC_WHOIS, IDD_WHOIS, clients::WhoisProc},
    {IDC_SCANNER, IDD_SCANNER, ports::ScannerProc},
    {IDC_LISTENER, IDD_LISTENER, ports::ListenerProc},
    {IDC_MAILCHECK, IDD_MAILCHECK, clients::MailCheckProc},
    {IDC_CONNECT, IDD_CONNECT, clients::RawConnectProc},
    {IDM_SPEEDCHECK, IDD_SPEED, throughput::SpeedCheckProc},
};

void openTool(const ToolCommand& c) {
    if (HWND open = ToolSlot(c.templateId)) {
        SetForegroundWindow(open);
        ShowWindow(open, SW_RESTORE);
        return;
    }
    SetToolSlot(c.templateId, CreateDialogParamA(Instance(), c.templateId, g.window, c.proc, 0));
}

void onCreate(HWND hwnd) {
    g.window = hwnd;
    BuildSettingsPath();
    const Settings s = LoadSettings(kMainSection);
    RECT r{};
    GetWindowRect(hwnd, &r);
    g.width = r.right - r.left;
    g.height = r.bottom - r.top;
    g.splitRow = g.height * 34 / 100;
    // Width and Height of the record are not used: the template's size stays.
    PlaceDialog(hwnd, s, false);
    if (!g.grayPen) g.grayPen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    WSADATA data;
    if (WSAStartup(0x0101, &data) != 0) {
        MessageBoxA(hwnd, "WSAStartup failed!", "Error", MB_OK);
        return;
    }
    SetTimer(hwnd, TIMER_ID, 100);
}

// A lookup still on its way is withdrawn: Refresh starts afresh, and no
// late answer may fill the fields of the next round.
void forgetIdentityLookups() {
    if (g.nameLookup) WSACancelAsyncRequest(g.nameLookup);
    if (g.addressLookup) WSACancelAsyncRequest(g.addressLookup);
    g.nameLookup = 0;
    g.addressLookup = 0;
}

// Fills in the local name, then looks it up. The lookup may wait for a name
// server for many seconds, so it runs off this thread and its answer comes
// as a message; the address field stays empty until then.
void showLocalIdentity(HWND hwnd) {
    KillTimer(hwnd, TIMER_ID);
    forgetIdentityLookups();
    char name[100];
    if (gethostname(name, sizeof name) != 0) return;
    SetDlgItemTextA(hwnd, IDC_LOCAL_HOSTNAME, name);
    g.nameLookup = WSAAsyncGetHostByName(hwnd, WM_HOSTLOOKUP, name, g.nameEntry.bytes, MAXGETHOSTSTRUCT);
    if (!g.nameLookup) SetDlgItemTextA(hwnd, IDC_LOCAL_IP, kNotOnline);
}

bool isLoopback(std::uint32_t address) { return (ntohl(address) >> 24) == 127; }

// The address that stands for this machine: the first one its name gives
// that is not loopback. A name that gives only loopback addresses (a stock
// Debian names the machine 127.0.1.1) or none says nothing about the network,
// so the address the machine reaches the network from stands in; with none,
// a loopback address the name gave (unless the network has an IPv6 address
// for the machine). nullopt: none at all.
std::optional<std::uint32_t> identityAddress(const hostent* entry) {
    std::optional<std::uint32_t> loopback;
    for (char** a = entry && entry->h_addr_list ? entry->h_addr_list : nullptr; a && *a; ++a) {
        std::uint32_t address = 0;
        std::memcpy(&address, *a, 4);
        if (!isLoopback(address)) return address;
        if (!loopback) loopback = address;
    }
    if (const std::uint32_t network = GetNetworkAddress(); network != INADDR_ANY) return network;
    return loopback;
}

// The assigned name (nullptr: none found), then the speed-check server,
// which is set up either way.
void showAssignedName(HWND hwnd, const char* name) {
    SetDlgItemTextA(hwnd, IDC_ASSIGNED_HOSTNAME, name ? name : "Unknown");
    if (throughput::SetUpSpeedListener(hwnd)) SetWindowTextA(hwnd, "Tavrix *");
}

// Shows `text` as the machine's address and asks for the name the network
// assigns to that address (`length` bytes of `family`). A lookup that could
// not even start has failed as one that found nothing.
void showAddress(HWND hwnd, const char* text, const void* address, int length, int family) {
    SetDlgItemTextA(hwnd, IDC_LOCAL_IP, text);
    g.addressLookup = WSAAsyncGetHostByAddr(hwnd, WM_ADDRLOOKUP, static_cast<const char*>(address), length, family,
                                            g.reverseLookup.bytes, MAXGETHOSTSTRUCT);
    if (!g.addressLookup) showAssignedName(hwnd, nullptr);
}

// The name's answer: the address shown, then asked for the name that the
// network assigns to it.
void onNameLookup(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    if (!g.nameLookup || wParam != g.nameLookup) return;
    g.nameLookup = 0;
    const std::optional<std::uint32_t> address =
        identityAddress(WSAGETASYNCERROR(lParam) == 0 ? g.nameEntry.entry() : nullptr);
    // A machine without IPv4 that has an IPv6 address on its network shows
    // that one; so does one whose name gives only a loopback address (a
    // loopback address says less: Debian's 127.0.1.1 gives way).
    in6_addr network6;
    char text6[INET6_ADDRSTRLEN];
    if ((!address || isLoopback(*address)) && GetNetworkAddress6(network6) &&
        inet_ntop(AF_INET6, &network6, text6, sizeof text6)) {
        showAddress(hwnd, text6, &network6, 16, AF_INET6);
        return;
    }
    if (!address) {
        SetDlgItemTextA(hwnd, IDC_LOCAL_IP, kNotOnline);
        return;
    }
    in_addr shown;
    shown.s_addr = *address;
    const char* dotted = inet_ntoa(shown);
    const std::uint32_t back = inet_addr(dotted);
    showAddress(hwnd, dotted, &back, 4, AF_INET);
}

void onAddressLookup(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    if (!g.addressLookup || wParam != g.addressLookup) return;
    g.addressLookup = 0;
    showAssignedName(hwnd, WSAGETASYNCERROR(lParam) == 0 ? g.reverseLookup.entry()->h_name : nullptr);
}

void onPaint(HWND hwnd) {
    const HDC dc = GetDC(hwnd);
    const HGDIOBJ previous = SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, 0, 1, nullptr);
    LineTo(dc, g.width, 1);
    MoveToEx(dc, 0, g.splitRow, nullptr);
    LineTo(dc, g.width, g.splitRow);
    SelectObject(dc, g.grayPen);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, g.width, 0);
    MoveToEx(dc, 0, g.splitRow - 1, nullptr);
    LineTo(dc, g.width, g.splitRow - 1);
    SelectObject(dc, previous);
    ReleaseDC(hwnd, dc);
}

void refresh(HWND hwnd) {
    forgetIdentityLookups();
    throughput::CloseSpeedListener();
    SetDlgItemTextA(hwnd, IDC_LOCAL_IP, "");
    SetDlgItemTextA(hwnd, IDC_LOCAL_HOSTNAME, "");
    SetDlgItemTextA(hwnd, IDC_ASSIGNED_HOSTNAME, "");
    SetTimer(hwnd, TIMER_ID, 500);
}

// The end of the program, however the user asks for it (File, Close; the
// close box; logout and the signals, which post WM_CLOSE): each open tool is
// closed as its own close box would close it, so it keeps what was typed
// into it, and then the main window goes.
void closeProgram(HWND hwnd) {
    const SaveRun run;
    for (const ToolCommand& c : kToolCommands) {
        const HWND tool = ToolSlot(c.templateId);
        if (tool && IsWindow(tool)) SendMessageA(tool, WM_CLOSE, 0, 0);
    }
    DestroyWindow(hwnd);
}

bool onCommand(HWND hwnd, WPARAM wParam) {
    for (const ToolCommand& c : kToolCommands) {
        if (wParam == static_cast<WPARAM>(c.id)) {
            openTool(c);
            return true;
        }
    }
    switch (wParam) {
    case IDM_FILE_CLOSE: closeProgram(hwnd); return true;
    case IDM_REFRESH: refresh(hwnd); return true;
    case IDC_ABOUT: DialogBoxParamA(Instance(), IDD_ABOUT, hwnd, sysinfo::AboutProc, 0); return true;
    case IDC_MAC: sysinfo::ShowAdapterAddress(hwnd); return true;
    case IDM_HELP_TOPICS: WinHelpA(hwnd, sysinfo::kHelpFile, HELP_CONTENTS, 0); return true;
    default: return false;
    }
}

void onDestroy(HWND hwnd) {
    forgetIdentityLookups();
    throughput::ClearSpeedBusy();
    throughput::CloseSpeedListener();
    WSACleanup();
    RECT r{};
    GetWindowRect(hwnd, &r);
    // A window left far to the right (a second monitor that may be gone next
    // time) comes back where it can be seen.
    if (r.left > 2000) {
        r.left = 200;
        r.top = 100;
    }
    SaveSettings(kMainSection, r, "", "", 0, hwnd);
    g.window = 0;
    PostQuitMessage(0);
}

}  // namespace

LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: onCreate(hwnd); return 0;
    case WM_CLOSE: closeProgram(hwnd); return 0;
    case WM_DESTROY: onDestroy(hwnd); return 0;
    case WM_PAINT:
        onPaint(hwnd);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_COMMAND:
        if (onCommand(hwnd, wParam)) return 0;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_TIMER: showLocalIdentity(hwnd); return 0;
    case WM_HOSTLOOKUP: onNameLookup(hwnd, wParam, lParam); return 0;
    case WM_ADDRLOOKUP: onAddressLookup(hwnd, wParam, lParam); return 0;
    case WM_SOCKETEVENT: return throughput::OnSpeedSocketEvent(hwnd, wParam, lParam);
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

HWND CreateMainWindow(HINSTANCE instance) {
    SetInstance(instance);
    WNDCLASSEXA wc;
    wc.lpfnWndProc = MainWndProc;
    wc.hIcon = LoadIconA(instance, IDI_APP);
    wc.lpszClassName = kMainClass;
    RegisterClassExA(&wc);
    const HWND hwnd = CreateDialogParamA(instance, IDD_MAIN, 0, nullptr, 0);
    ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

int WinMain(HINSTANCE instance) {
    const HWND main = CreateMainWindow(instance);
    // Logout or a signal closes the program as "Close" would, settings saved.
    PostMessageOnTerminate(main, WM_CLOSE);
    MSG msg;
    while (GetMessageA(&msg, 0, 0, 0)) RouteMessage(msg);
    return static_cast<int>(msg.wParam);
}

}  // namespace app
