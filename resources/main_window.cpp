// SPDX-License-Identifier: GPL-3.0-or-later
// Template 101 and menu 106: the main window.
#include "resources/ids.h"
#include "resources/module.h"

namespace resources {
namespace {

using platform::ControlKind;
using namespace platform;

constexpr std::uint32_t kButton = WS_TABSTOP;

const ControlTemplate kControls[] = {
    {-1, ControlKind::Static, "Local IP address:", 13, 7, 58, 10, 0},
    {IDC_LOCAL_IP, ControlKind::Static, "", 79, 7, 152, 12, SS_SUNKEN},
    {-1, ControlKind::Static, "Local Hostname:", 15, 24, 55, 9, 0},
    {IDC_LOCAL_HOSTNAME, ControlKind::Static, "", 79, 23, 152, 12, SS_SUNKEN},
    {-1, ControlKind::Static, "Assigned Hostname:", 7, 41, 68, 10, 0},
    {IDC_ASSIGNED_HOSTNAME, ControlKind::Static, "", 79, 39, 152, 12, SS_SUNKEN},
    {IDC_HOSTLOOKUP, ControlKind::PushButton, "Host Lookup", 7, 65, 56, 14, kButton},
    {IDC_PING, ControlKind::PushButton, "Ping", 63, 65, 56, 14, kButton},
    {IDC_TRACEROUTE, ControlKind::PushButton, "Traceroute", 119, 65, 56, 14, kButton},
    {IDC_WINSOCK, ControlKind::PushButton, "Winsock", 119, 102, 56, 14, kButton},
    {IDC_TIME, ControlKind::PushButton, "Time", 7, 83, 56, 14, kButton},
    {IDC_FINGER, ControlKind::PushButton, "Finger", 63, 83, 56, 14, kButton},
    {IDC_WHOIS, ControlKind::PushButton, "Whois", 119, 83, 56, 14, kButton},
    {IDC_SCANNER, ControlKind::PushButton, "Scanner", 63, 102, 56, 14, kButton},
    {IDC_LISTENER, ControlKind::PushButton, "Listener", 7, 102, 56, 14, kButton},
    {IDC_MAILCHECK, ControlKind::PushButton, "POP3", 175, 83, 56, 14, kButton},
    {IDC_CONNECT, ControlKind::PushButton, "Connect", 175, 65, 56, 14, kButton},
    {IDC_ABOUT, ControlKind::PushButton, "About", 175, 102, 56, 14, kButton},
    {IDC_MAC, ControlKind::PushButton, "Network Adapter Address (MAC)", 7, 121, 224, 15, kButton},
};

const MenuItemTemplate kFile[] = {
    {IDM_REFRESH, "Refresh"},
    {0, ""},
    {IDM_FILE_CLOSE, "Close"},
};

const MenuItemTemplate kTools[] = {
    {IDC_HOSTLOOKUP, "Host Lookup..."},
    {IDC_PING, "Ping..."},
    {IDC_TRACEROUTE, "Traceroute..."},
    {IDC_FINGER, "Finger..."},
    {IDC_TIME, "Time..."},
    {IDC_WHOIS, "Whois..."},
    {IDC_CONNECT, "Raw Connect..."},
    {IDC_LISTENER, "Listener..."},
    {IDC_SCANNER, "Scanner..."},
    {IDM_SPEEDCHECK, "Speed Check..."},
    {0, ""},
    {IDC_WINSOCK, "Winsock Info"},
    {IDC_MAC, "Adapter Info"},
};

const MenuItemTemplate kHelp[] = {
    {IDM_HELP_TOPICS, "Help Topics..."},
    {0, ""},
    {IDC_ABOUT, "About"},
};

const MenuItemTemplate kBar[] = {
    {0, "File", false, kFile},
    {0, "Tools", false, kTools},
    {0, "Help", false, kHelp},
};

}  // namespace

const DialogTemplate kMainDialog{
    IDD_MAIN, "Tavrix", "Tavrix", IDM_MAIN, 238, 143, "MS Sans Serif", 8,
    WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | WS_VISIBLE, 0, kControls};

const MenuTemplate kMainMenu{IDM_MAIN, kBar};

}  // namespace resources
