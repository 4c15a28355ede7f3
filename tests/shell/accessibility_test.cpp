// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader hears of every dialog: each field, list and value is
// announced by its own label (a list or reply field without one by what it
// holds), never by a label that belongs to another control; a field that
// shows a value keeps that value to read.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>

#include <string>
#include <vector>

#include "resources/ids.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/throughput/throughput_test.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

struct Named {
    int dialog;
    int control;
    const char* name;
    bool showsValue = false;  // a sunken field whose text is its value
};

// Every field, list and value in the program, and what it is announced as.
const Named kNames[] = {
    {IDD_MAIN, IDC_LOCAL_IP, "Local IP address:", true},
    {IDD_MAIN, IDC_LOCAL_HOSTNAME, "Local Hostname:", true},
    {IDD_MAIN, IDC_ASSIGNED_HOSTNAME, "Assigned Hostname:", true},
    {IDD_RESOLVER, IDC_RESOLVER_HOST, "Hostname or IP address:"},
    {IDD_RESOLVER, IDC_RESOLVER_NAME, "Official name:"},
    {IDD_RESOLVER, IDC_RESOLVER_ALIASES, "Host aliases:"},
    {IDD_RESOLVER, IDC_RESOLVER_ADDRESSES, "Host addresses:"},
    {IDD_WINSOCK, IDC_WINSOCK_SYSTEM, "System:", true},
    {IDD_WINSOCK, IDC_WINSOCK_DESCRIPTION, "Description:", true},
    {IDD_WINSOCK, IDC_WINSOCK_MAXUDP, "Max UDP Size:", true},
    {IDD_WINSOCK, IDC_WINSOCK_MAXSOCKETS, "Max Sockets:", true},
    {IDD_WINSOCK, IDC_WINSOCK_VERSION, "Version:", true},
    {IDD_TRACEROUTE, IDC_TRACE_HOST, "Host Address:"},
    {IDD_TRACEROUTE, IDC_RESULTS, "Results"},
    {IDD_PING, IDC_PING_HOST, "IP Address to send ping to :"},
    {IDD_PING, IDC_PING_COUNT, "Number of times :"},
    {IDD_PING, IDC_RESULTS, "Return Information :"},
    {IDD_TIME, IDC_TIME_HOST, "Get Time From:"},
    {IDD_FINGER, IDC_FINGER_QUERY, "User/Host to finger:"},
    {IDD_FINGER, IDC_REPLY, "Reply"},
    {IDD_LISTENER, IDC_LISTEN_PORT, "Port to listen to:"},
    {IDD_LISTENER, IDC_LISTEN_LOG, "Log"},
    {IDD_CONNECT, IDC_CONNECT_HOST, "Hostname :"},
    {IDD_CONNECT, IDC_CONNECT_PORT, "Port :"},
    {IDD_CONNECT, IDC_CONNECT_DATA, "Data to send :"},
    {IDD_CONNECT, IDC_REPLY, "Received data :"},
    {IDD_WHOIS, IDC_WHOIS_QUERY, "Domain Name:"},
    {IDD_WHOIS, IDC_REPLY, "Reply"},
    {IDD_MAILCHECK, IDC_MAIL_SERVER, "POP3 Server:"},
    {IDD_MAILCHECK, IDC_MAIL_USER, "User:"},
    {IDD_MAILCHECK, IDC_MAIL_PASSWORD, "Password:"},
    {IDD_SCANNER, IDC_SCAN_TARGET, "Target"},
    {IDD_SCANNER, IDC_SCAN_FIRST_PORT, "Port Range:"},
    {IDD_SCANNER, IDC_SCAN_LAST_PORT, "to"},
    {IDD_SCANNER, IDC_RESULTS, "Results"},
    {IDD_SPEED, IDC_SPEED_HOST, "Hostname:"},
    {IDD_SPEED, IDC_SPEED_RATE, "Throughput:", true},
};

std::string Spoken(QWidget* widget, QAccessible::Text what) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    return a ? a->text(what).toStdString() : "(nothing)";
}

INT_PTR BareProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

}  // namespace

// The main window is a window of its own class, made as the program makes
// it; every other dialog from its template alone.
TEST(AccessibleNames, EveryFieldListAndValueIsAnnouncedByItsOwnLabel) {
    NamespaceSetup net;
    net.hosts = HostsNaming("127.42.0.1");
    TAVRIX_IN_NETNS(net);
    MainUnderTest main(false);
    std::vector<std::pair<int, HWND>> dialogs = {{IDD_MAIN, main}};
    for (const Named& n : kNames)
        if (n.dialog != IDD_MAIN && (dialogs.empty() || dialogs.back().first != n.dialog))
            dialogs.emplace_back(n.dialog, CreateDialogParamA(Instance(), n.dialog, 0, BareProc, 0));
    for (const Named& n : kNames) {
        HWND dialog = 0;
        for (const auto& [id, hwnd] : dialogs)
            if (id == n.dialog) dialog = hwnd;
        SCOPED_TRACE("dialog " + std::to_string(n.dialog) + ", control " + std::to_string(n.control));
        QWidget* control = Widget(dialog, n.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(Spoken(control, QAccessible::Name), n.name);
        if (n.showsValue) {
            SetDlgItemTextA(dialog, n.control, "10.1.2.3");
            EXPECT_EQ(Spoken(control, QAccessible::Value), "10.1.2.3") << "the value it shows";
        }
    }
    for (const auto& [id, hwnd] : dialogs)
        if (id != IDD_MAIN) DestroyWindow(hwnd);
}
