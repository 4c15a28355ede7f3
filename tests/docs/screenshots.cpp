// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the pictures in docs/: `tavrix_screenshots DIR` (as root, so that
// every lookup stays inside a network namespace of its own).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "lookup/resolver.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "app/main_window.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/scripted_server.h"
#include "clients/finger.h"
#include "clients/mail_check.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "icmp/ping.h"
#include "icmp/traceroute.h"
#include "tests/support/routed.h"
// Throughput and time.
#include "throughput/speed_server.h"
#include "tests/support/datagram_server.h"
#include "throughput/network_time.h"
#include "throughput/speed_check.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "sysinfo/system_info.h"
#include "ports/listener.h"
#include "ports/scanner.h"
#include "tests/support/port_peers.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {
std::string Out(const char* name) {
    const char* dir = std::getenv("TAVRIX_DOCS_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}
}  // namespace

TEST(Docs, MainWindowAndResolver) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n192.0.2.10 workstation.example.net " + LocalHostname() +
                 "\n192.0.2.80 www.example.net web.example.net mirror.example.net\n192.0.2.81 www.example.net\n";
    TAVRIX_IN_NETNS(net);
    HWND main = app::CreateMainWindow(Instance());
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(main, Out("main-window.png")));

    Click(main, IDC_HOSTLOOKUP);
    HWND resolver = shell::ToolSlot(IDD_RESOLVER);
    TypeText(resolver, IDC_RESOLVER_HOST, "www.example.net");
    Click(resolver, IDC_RESOLVER_RESOLVE);
    ASSERT_TRUE(PumpUntil([&] { return Text(resolver, IDC_RESOLVER_NAME) != ""; }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(resolver, Out("resolver.png")));
    DestroyWindow(main);
    PumpUntil([] { return QuitSeen(); });
}

// The query clients, each against a scripted server of its kind.
TEST(Docs, QueryClients) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n192.0.2.10 workstation.example.net " + LocalHostname() +
                 "\n127.25.0.1 finger.example.net\n127.25.0.2 whois.internic.net\n"
                 "127.25.0.3 mail.example.net\n127.25.0.4 smtp.example.net\n";
    TAVRIX_IN_NETNS(net);
    ScriptedServer finger("127.25.0.1", 79, [](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        peer.Send("Login: alice          \t\t\tName: Alice Example\r\n"
                  "Directory: /home/alice              \tShell: /bin/bash\r\n"
                  "On since Sat Dec 12 09:14 (UTC) on pts/0 from 192.0.2.7\r\n"
                  "No mail.\r\nPlan:\r\nTrying out the new build this week.\r\n");
        peer.Close();
    });
    ScriptedServer whois("127.25.0.2", 43, [](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        peer.Send("   Domain Name: EXAMPLE.COM\n   Registry Domain ID: 2336799_DOMAIN_COM-VRSN\n"
                  "   Registrar WHOIS Server: whois.iana.org\n   Creation Date: 1995-08-14T04:00:00Z\n"
                  "   Registrar: RESERVED-Internet Assigned Numbers Authority\n"
                  "   Name Server: A.IANA-SERVERS.NET\n   Name Server: B.IANA-SERVERS.NET\n");
        peer.Close();
    });
    ScriptedServer pop3("127.25.0.3", 110, [](Peer& peer) {
        peer.Send("+OK POP3 ready\r\n");
        for (const auto& [command, reply] : {std::pair{"USER alice\r\n", "+OK\r\n"},
                                             std::pair{"PASS password\r\n", "+OK Logged in.\r\n"},
                                             std::pair{"STAT\r\n", "+OK 3 4817\r\n"},
                                             std::pair{"QUIT\r\n", "+OK Logging out.\r\n"}}) {
            if (!peer.ReadUntil(command)) return;
            peer.Send(reply);
        }
        peer.Close();
    });
    ScriptedServer smtp("127.25.0.4", 25, [](Peer& peer) {
        peer.Send("220 smtp.example.net ESMTP ready\r\n");
        if (!peer.ReadUntil("HELO workstation\r\n")) return;
        peer.Send("250 smtp.example.net Hello workstation\r\n");
        peer.ReadUntilClosed();
    });
    HWND main = app::CreateMainWindow(Instance());

    Click(main, IDC_FINGER);
    HWND dialog = shell::ToolSlot(IDD_FINGER);
    TypeText(dialog, IDC_FINGER_QUERY, "alice@finger.example.net");
    Click(dialog, IDC_FINGER_GO);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_STATUS) == "Connection closed."; }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("finger.png")));

    Click(main, IDC_WHOIS);
    dialog = shell::ToolSlot(IDD_WHOIS);
    TypeText(dialog, IDC_WHOIS_QUERY, "example.com");
    Click(dialog, IDC_WHOIS_GO);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_STATUS) == "Connection closed."; }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("whois.png")));

    Click(main, IDC_CONNECT);
    dialog = shell::ToolSlot(IDD_CONNECT);
    TypeText(dialog, IDC_CONNECT_HOST, "smtp.example.net");
    TypeText(dialog, IDC_CONNECT_PORT, "25");
    MoveWindow(dialog, 140, 100, 520, 300, TRUE);
    Click(dialog, IDC_CONNECT_GO);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_REPLY).find("220 ") != std::string::npos; }));
    TypeText(dialog, IDC_CONNECT_DATA, "HELO workstation");
    Click(dialog, IDC_CONNECT_SEND);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_REPLY).find("250 ") != std::string::npos; }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("raw-connect.png")));

    Click(main, IDC_MAILCHECK);
    dialog = shell::ToolSlot(IDD_MAILCHECK);
    TypeText(dialog, IDC_MAIL_SERVER, "mail.example.net");
    TypeText(dialog, IDC_MAIL_USER, "alice");
    TypeText(dialog, IDC_MAIL_PASSWORD, "password");
    Click(dialog, IDC_MAIL_CHECK);
    ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_MAIL_CHECK); }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("mail-check.png")));

    DestroyWindow(main);
    PumpUntil([] { return QuitSeen(); });
}

TEST(Docs, PingAndTraceroute) {
    RoutedOptions o;
    o.delayThereMs = 18;
    o.extraHosts = "192.0.2.10 workstation.example.net " + LocalHostname() +
                   "\n10.31.1.1 gw.office.example.net\n10.31.2.2 edge1.isp.example.net\n10.31.3.2 www.example.net\n";
    TAVRIX_IN_NETNS(RoutedSpec(o));
    HWND main = app::CreateMainWindow(Instance());

    Click(main, IDC_PING);
    HWND dialog = shell::ToolSlot(IDD_PING);
    TypeText(dialog, IDC_PING_HOST, "www.example.net");
    TypeText(dialog, IDC_PING_COUNT, "4");
    Click(dialog, IDC_PING_BUTTON);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_PING_BUTTON) == "Ping" && Enabled(dialog, IDC_PING_BUTTON); }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("ping.png")));

    Click(main, IDC_TRACEROUTE);
    dialog = shell::ToolSlot(IDD_TRACEROUTE);
    TypeText(dialog, IDC_TRACE_HOST, "www.example.net");
    MoveWindow(dialog, 140, 100, 480, 300, TRUE);
    Click(dialog, IDC_TRACE_BUTTON);
    ASSERT_TRUE(PumpUntil([&] {
        return Text(dialog, IDC_TRACE_BUTTON) == "Trace Route to Host" && Enabled(dialog, IDC_TRACE_BUTTON);
    }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("traceroute.png")));

    DestroyWindow(main);
    PumpUntil([] { return QuitSeen(); });
}

// Winsock Info, About and the help viewer at its contents.
TEST(Docs, SystemInformation) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n192.0.2.10 workstation.example.net " + LocalHostname() + "\n";
    TAVRIX_IN_NETNS(net);
    HWND main = app::CreateMainWindow(Instance());
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));

    Click(main, IDC_WINSOCK);
    HWND winsock = shell::ToolSlot(IDD_WINSOCK);
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(winsock, Out("winsock-info.png")));
    Click(winsock, IDC_CLOSE);

    // About is modal: it is pictured and closed from inside its own loop.
    bool pictured = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowTitle() != "About") continue;
            poll.stop();
            pictured = w->grab().save(QString::fromStdString(Out("about.png")), "PNG");
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == "Close") QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    poll.start(100);
    Click(main, IDC_ABOUT);
    EXPECT_TRUE(pictured);

    platform::testing::SetDryRunShell(false);
    SendMessageA(main, WM_COMMAND, IDM_HELP_TOPICS, 0);
    auto* help = static_cast<QWidget*>(platform::testing::HelpWindow());
    ASSERT_NE(help, nullptr);
    help->resize(640, 520);
    PumpFor(200ms);
    EXPECT_TRUE(help->grab().save(QString::fromStdString(Out("help.png")), "PNG"));
    platform::testing::SetDryRunShell(true);

    DestroyWindow(main);
    PumpUntil([] { return QuitSeen(); });
}

// Speed Check measuring this copy's own server, the server's window, and
// Network Time reading a scripted time server.
TEST(Docs, SpeedCheckAndNetworkTime) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n192.0.2.10 workstation.example.net " + LocalHostname() +
                "\n127.26.0.1 speed.example.net\n127.26.0.2 time.example.net\n";
    TAVRIX_IN_NETNS(net);
    ::setenv("TZ", "UTC", 1);
    ScriptedDatagramServer time("127.26.0.2", 37);
    // 2024-03-09 14:05:21 UTC.
    time.Queue({{std::string("\xE9\x96\xEB\x21", 4)}});
    HWND main = app::CreateMainWindow(Instance());
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));

    SendMessageA(main, WM_COMMAND, IDM_SPEEDCHECK, 0);
    HWND dialog = shell::ToolSlot(IDD_SPEED);
    TypeText(dialog, IDC_SPEED_HOST, "speed.example.net");
    Click(dialog, IDC_SPEED_START);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_SPEED_RATE) != "0 KB/sec"; }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("speed-check.png")));
    EXPECT_TRUE(Screenshot(throughput::SpeedServerDialog(), Out("speed-server.png")));
    Click(dialog, IDC_SPEED_STOP);
    PumpUntil([] { return !throughput::SpeedServerBusy(); });

    Click(main, IDC_TIME);
    dialog = shell::ToolSlot(IDD_TIME);
    TypeText(dialog, IDC_TIME_HOST, "time.example.net");
    Click(dialog, IDC_TIME_GET);
    ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_TIME_GET); }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("network-time.png")));

    DestroyWindow(main);
    PumpUntil([] { return QuitSeen(); });
}

// The port tools: a range scanned on a host with a few services, and UDP
// datagrams logged as they come.
TEST(Docs, PortTools) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n192.0.2.10 workstation.example.net " + LocalHostname() +
                "\n127.26.0.1 server.example.net\n";
    TAVRIX_IN_NETNS(net);
    std::vector<std::unique_ptr<ScriptedServer>> services;
    for (const int port : {21, 22, 25, 80, 110})
        services.push_back(std::make_unique<ScriptedServer>("127.26.0.1", static_cast<std::uint16_t>(port), [](Peer& peer) { peer.ReadUntilClosed(); }));
    HWND main = app::CreateMainWindow(Instance());

    Click(main, IDC_SCANNER);
    HWND dialog = shell::ToolSlot(IDD_SCANNER);
    TypeText(dialog, IDC_SCAN_TARGET, "server.example.net");
    TypeText(dialog, IDC_SCAN_FIRST_PORT, "20");
    TypeText(dialog, IDC_SCAN_LAST_PORT, "110");
    MoveWindow(dialog, 140, 100, 480, 340, TRUE);
    // The pause after each answer is what a scan costs; a tenth of it will do here.
    platform::testing::SetTimerScale(0.1);
    Click(dialog, IDC_SCAN_GO);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_STATUS) == ports::kScanComplete; }, 60s));
    platform::testing::SetTimerScale(1);
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("scanner.png")));

    Click(main, IDC_LISTENER);
    dialog = shell::ToolSlot(IDD_LISTENER);
    TypeText(dialog, IDC_LISTEN_PORT, "514");
    Click(dialog, IDC_LISTEN_UDP);
    Click(dialog, IDC_LISTEN_GO);
    for (const auto& [from, text] :
         {std::pair{"127.26.0.20", "<13>Dec 12 09:14:07 router1 sshd[812]: Accepted publickey for admin"},
          std::pair{"127.26.0.21", "<14>Dec 12 09:14:09 printer3 lpd: queue lp0 ready"},
          std::pair{"127.26.0.20", "hello\r\n"}}) {
        const auto before = SendDlgItemMessageA(dialog, IDC_LISTEN_LOG, LB_GETCOUNT, 0, 0);
        SendDatagram("127.0.0.1", 514, text, from);
        PumpUntil([&] { return SendDlgItemMessageA(dialog, IDC_LISTEN_LOG, LB_GETCOUNT, 0, 0) > before; });
    }
    MoveWindow(dialog, 140, 100, 560, 260, TRUE);
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(dialog, Out("listener.png")));

    DestroyWindow(main);
    PumpUntil([] { return QuitSeen(); });
}
