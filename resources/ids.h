// SPDX-License-Identifier: GPL-3.0-or-later
// Resource numbers: templates, menus, icons, control ids, commands and the
// program's own window messages.
#pragma once

#include "platform/window.h"

namespace resources {

// Window messages of the program.
constexpr unsigned WM_HOSTLOOKUP = platform::WM_USER + 1;  // an asynchronous host lookup ended
constexpr unsigned WM_ADDRLOOKUP = platform::WM_USER + 2;  // the local address's reverse lookup ended
constexpr unsigned WM_SOCKETEVENT = platform::WM_USER + 3; // a socket under asynchronous selection

constexpr unsigned TIMER_ID = 1;  // every timer of the program

// Dialog templates.
constexpr int IDD_MAIN = 101;
constexpr int IDD_RESOLVER = 102;
constexpr int IDD_WINSOCK = 104;
constexpr int IDD_ABOUT = 107;
constexpr int IDD_TRACEROUTE = 108;
constexpr int IDD_PING = 109;
constexpr int IDD_TIME = 110;
constexpr int IDD_FINGER = 111;
constexpr int IDD_LISTENER = 112;
constexpr int IDD_CONNECT = 113;
constexpr int IDD_WHOIS = 116;
constexpr int IDD_MAILCHECK = 117;
constexpr int IDD_SCANNER = 118;
constexpr int IDD_SPEED = 119;
constexpr int IDD_SERVER = 120;

// Menus and icons.
constexpr int IDM_MAIN = 106;
constexpr int IDM_WHOIS = 121;
constexpr int IDI_APP = 105;

// Controls with one meaning in every dialog.
constexpr int IDC_CLOSE = 1023;
constexpr int IDC_RESULTS = 1037;
constexpr int IDC_REPLY = 1045;
constexpr int IDC_STATUS = 1055;

// Main window.
constexpr int IDC_LOCAL_HOSTNAME = 1000;
constexpr int IDC_ASSIGNED_HOSTNAME = 1001;
constexpr int IDC_LOCAL_IP = 1002;
constexpr int IDC_HOSTLOOKUP = 1004;
constexpr int IDC_TRACEROUTE = 1005;
constexpr int IDC_PING = 1007;
constexpr int IDC_WINSOCK = 1008;
constexpr int IDC_ABOUT = 1011;
constexpr int IDM_FILE_CLOSE = 1025;
constexpr int IDC_TIME = 1027;
constexpr int IDC_FINGER = 1028;
constexpr int IDC_WHOIS = 1029;
constexpr int IDC_SCANNER = 1030;
constexpr int IDC_LISTENER = 1031;
constexpr int IDC_MAILCHECK = 1032;
constexpr int IDC_CONNECT = 1033;
constexpr int IDC_MAC = 1059;
constexpr int IDM_SPEEDCHECK = 1083;
constexpr int IDM_HELP_TOPICS = 40004;
constexpr int IDM_REFRESH = 40005;

// Resolver.
constexpr int IDC_RESOLVER_HOST = 1012;
constexpr int IDC_RESOLVER_NAME = 1013;
constexpr int IDC_RESOLVER_RESOLVE = 1014;
constexpr int IDC_RESOLVER_ALIASES = 1085;
constexpr int IDC_RESOLVER_ADDRESSES = 1086;

// Traceroute.
constexpr int IDC_TRACE_BUTTON = 1035;
constexpr int IDC_TRACE_HOST = 1036;

// Ping.
constexpr int IDC_PING_HOST = 1038;
constexpr int IDC_PING_COUNT = 1039;
constexpr int IDC_PING_BUTTON = 1040;

// Finger.
constexpr int IDC_FINGER_QUERY = 1044;
constexpr int IDC_FINGER_GO = 1046;

// Whois and its server menu.
constexpr int IDC_WHOIS_QUERY = 1060;
constexpr int IDC_WHOIS_GO = 1061;
constexpr int IDM_WHOIS_AMERICAN = 40006;
constexpr int IDM_WHOIS_EUROPEAN = 40007;
constexpr int IDM_WHOIS_ASIA_PACIFIC = 40008;
constexpr int IDM_WHOIS_NUMBERS = 40009;
constexpr int IDM_WHOIS_MILITARY = 40010;

// Raw Connect.
constexpr int IDC_CONNECT_HOST = 1042;
constexpr int IDC_CONNECT_PORT = 1050;
constexpr int IDC_CONNECT_GO = 1051;
constexpr int IDC_CONNECT_SEND = 1052;
constexpr int IDC_CONNECT_DATA = 1053;

// Mail Check.
constexpr int IDC_MAIL_CHECK = 1063;
constexpr int IDC_MAIL_SERVER = 1064;
constexpr int IDC_MAIL_USER = 1065;
constexpr int IDC_MAIL_PASSWORD = 1066;

// Winsock Info.
constexpr int IDC_WINSOCK_SYSTEM = 1017;
constexpr int IDC_WINSOCK_DESCRIPTION = 1018;
constexpr int IDC_WINSOCK_MAXUDP = 1020;
constexpr int IDC_WINSOCK_MAXSOCKETS = 1021;
constexpr int IDC_WINSOCK_VERSION = 1022;
constexpr int IDC_WINSOCK_REFRESH = 1024;

// About.
constexpr int IDC_ABOUT_WEBPAGE = 1026;

// Scanner.
constexpr int IDC_SCAN_HOST_MODE = 1042;
constexpr int IDC_SCAN_GO = 1067;
constexpr int IDC_SCAN_DOMAIN_MODE = 1069;
constexpr int IDC_SCAN_TARGET = 1070;
constexpr int IDC_SCAN_FIRST_PORT = 1073;
constexpr int IDC_SCAN_LAST_PORT = 1074;
constexpr int IDC_SCAN_PORT_LABEL = 1075;
constexpr int IDC_SCAN_CANCEL = 1076;
constexpr int IDC_SCAN_PORT_GROUP = 1080;

// Port Listener.
constexpr int IDC_LISTEN_LOG = 1041;
constexpr int IDC_LISTEN_PORT = 1047;
constexpr int IDC_LISTEN_GO = 1048;
constexpr int IDC_LISTEN_STOP = 1056;
constexpr int IDC_LISTEN_UDP = 1087;
constexpr int IDC_LISTEN_TCP = 1088;

// Speed Check, its server's window and Network Time.
constexpr int IDC_SPEED_HOST = 1036;
constexpr int IDC_SPEED_STOP = 1056;
constexpr int IDC_SPEED_START = 1081;
constexpr int IDC_SPEED_RATE = 1084;
constexpr int IDC_TIME_HOST = 1042;
constexpr int IDC_TIME_GET = 1043;
constexpr int IDC_TIME_TEXT = 1027;

}  // namespace resources
