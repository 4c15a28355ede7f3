// SPDX-License-Identifier: GPL-3.0-or-later
// Raw Connect against xinetd's echo service and scripted peers on loopback
// addresses of its own (127.23.0.x).
#include <QLineEdit>

#include <cstdio>

#include "shell/query_connection.h"

#include "clients/raw_connect.h"
#include "tests/clients/client_test.h"
#include "tests/support/daemons.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

class RawConnect : public ClientTest {
protected:
    HWND OpenConnect() { return Open(IDD_CONNECT, clients::RawConnectProc); }
    void ConnectTo(const std::string& host, const std::string& port) {
        TypeText(dialog, IDC_CONNECT_HOST, host);
        TypeText(dialog, IDC_CONNECT_PORT, port);
        Click(dialog, IDC_CONNECT_GO);
    }
    bool Connected() {
        return PumpUntil([&] { return Status() == clients::kReadyToSend; });
    }
    // Types a line and presses Enter, which "Send" answers as the default button.
    void SendLine(const std::string& line) {
        TypeText(dialog, IDC_CONNECT_DATA, line);
        PressKey(dialog, IDC_CONNECT_DATA, Qt::Key_Return);
    }
};

}  // namespace

TEST_F(RawConnect, TalksToTheEchoServiceAndEchoesWhatItSends) {
    if (const std::string why = DaemonUnavailable("xinetd"); !why.empty()) GTEST_SKIP() << why;
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.23.0.1 echo.test\n";
    TAVRIX_IN_NETNS(net);
    Xinetd daemon(
        "service echo\n{\n type = INTERNAL UNLISTED\n id = echo-stream\n socket_type = stream\n"
        " protocol = tcp\n wait = no\n user = root\n bind = 127.23.0.1\n port = 7\n}\n",
        "127.23.0.1", 7);
    ASSERT_TRUE(daemon.Ready());
    OpenConnect();
    EXPECT_FALSE(Enabled(dialog, IDC_CONNECT_SEND));
    struct Case {
        const char* host;
        std::vector<std::string> statuses;
    };
    const Case cases[] = {
        // After a lookup, "Looking up host..." stands until the connection is made.
        {"echo.test", {"Looking up host...", "Connected.", "Connected. Ready to send data..."}},
        {"127.23.0.1", {"Looking up host...", "Connecting...", "Connected.", "Connected. Ready to send data..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        log.Clear();
        ConnectTo(c.host, "7");
        ASSERT_TRUE(Connected());
        EXPECT_EQ(Statuses(), c.statuses);
        EXPECT_FALSE(Enabled(dialog, IDC_CONNECT_GO));
        EXPECT_TRUE(Enabled(dialog, IDC_CONNECT_SEND));
        EXPECT_EQ(Reply(), "") << "a new connection starts with an empty field";
        // Each line shows once as sent and once as the service sends it back;
        // an empty line is CR LF alone.
        SendLine("hello");
        ASSERT_TRUE(PumpUntil([&] { return Reply() == "hello\nhello\n"; })) << Reply();
        EXPECT_EQ(Text(dialog, IDC_CONNECT_DATA), "");
        SendLine("");
        ASSERT_TRUE(PumpUntil([&] { return Reply() == "hello\nhello\n\n\n"; })) << Reply();
        // Leaving: closing the dialog closes the connection.
        Close();
        OpenConnect();
    }
}

TEST_F(RawConnect, PeerClosingEndsTheConnection) {
    ScriptedServer server("127.23.0.2", 2302, [](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        peer.Send("bye\n");
        peer.Close();
    });
    ASSERT_TRUE(server.Listening());
    OpenConnect();
    EXPECT_EQ(Text(dialog, IDC_CONNECT_PORT), "3") << "at first start";
    ConnectTo("127.23.0.2", "2302");
    ASSERT_TRUE(Connected());
    // The field takes no more than a line that fits the working buffer.
    SendLine(std::string(1200, 'x'));
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Connection closed."; }));
    EXPECT_EQ(server.Received().at(0), std::string(997, 'x') + "\r\n");
    EXPECT_EQ(Reply(), std::string(997, 'x') + "\nbye\n");
    EXPECT_TRUE(Enabled(dialog, IDC_CONNECT_GO));
    EXPECT_FALSE(Enabled(dialog, IDC_CONNECT_SEND));
    // The port comes back as typed.
    TypeText(dialog, IDC_CONNECT_PORT, "25");
    Close();
    EXPECT_EQ(Ini("Connect", "Port"), "25");
    EXPECT_EQ(Ini("Connect", "Hostname"), "127.23.0.2");
    OpenConnect();
    EXPECT_EQ(Text(dialog, IDC_CONNECT_PORT), "25");
}

// An interactive session outlives the field's size: the oldest text goes from
// the top, with a note, the newest stays, and the connection stays up.
TEST_F(RawConnect, ASessionPast32KbStaysConnectedAndKeepsTheNewestText) {
    ScriptedServer server("127.23.0.5", 2305, [](Peer& peer) {
        for (int i = 0; i < 1200; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "line %04d of a long session, still going\r\n", i);
            if (!peer.Send(line)) return;
        }
        if (!peer.ReadUntil("ping\r\n")) return;
        peer.Send("pong\r\n");
        peer.ReadUntilClosed();
    });
    ASSERT_TRUE(server.Listening());
    OpenConnect();
    ConnectTo("127.23.0.5", "2305");
    ASSERT_TRUE(PumpUntil([&] { return Reply().find("line 1199") != std::string::npos || Status() == shell::kConnectionClosed; }));
    EXPECT_EQ(Status(), clients::kReadyToSend) << "the peer never closed";
    EXPECT_TRUE(Enabled(dialog, IDC_CONNECT_SEND));
    std::string reply = Reply();
    const std::string note = "*** Older text dropped";
    EXPECT_EQ(reply.substr(0, note.size()), note) << "the first line says what went";
    EXPECT_EQ(reply.find("line 0000"), std::string::npos) << "the oldest text went";
    EXPECT_LE(reply.size(), shell::kReplyLimit);
    // What follows the note begins at a line's start.
    const std::size_t second = reply.find('\n') + 1;
    EXPECT_EQ(reply.substr(second, 5), "line ");
    // The session goes on both ways.
    SendLine("ping");
    ASSERT_TRUE(PumpUntil([&] { return Reply().ends_with("line 1199 of a long session, still going\nping\npong\n"); }));
    EXPECT_EQ(Status(), clients::kReadyToSend);
    reply = Reply();
    EXPECT_EQ(reply.substr(0, note.size()), note);
    EXPECT_EQ(reply.find(note, 1), std::string::npos) << "one note, not one per drop";
}

// The port is read when the connection is made: one changed while the name
// is being looked up is the one used.
TEST_F(RawConnect, PortTypedDuringTheLookupIsTheOneUsed) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.23.0.3 late.test\n";
    TAVRIX_IN_NETNS(net);
    ScriptedServer server("127.23.0.3", 2303, [](Peer& peer) { peer.Close(); });
    ASSERT_TRUE(server.Listening());
    OpenConnect();
    ConnectTo("late.test", "1");
    // The lookup's answer can only be taken from the loop, which has not run yet.
    TypeText(dialog, IDC_CONNECT_PORT, "2303");
    ASSERT_TRUE(Served(server, 1));
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Connection closed."; }));
}

TEST_F(RawConnect, RefusalsShowTheirReasonAndGiveConnectBack) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    OpenConnect();
    struct Case {
        const char* host;
        const char* port;
        const char* status;
    };
    const Case cases[] = {
        {"nowhere.test", "7", "Host not found."},
        {"127.23.0.4", "7", "Connection refused."},
        // Cut to 16 bits it would reach port 4464, which nobody typed.
        {"127.23.0.4", "70000", "Port must be a number from 0 to 65535."},
        {"127.23.0.4", "65535", "Connection refused."},
        {"127.23.0.4", "65536", "Port must be a number from 0 to 65535."},
        // Past 32 bits too: 4294967296 would wrap to port 0.
        {"127.23.0.4", "4294967296", "Port must be a number from 0 to 65535."},
        {"127.23.0.4", "99999999999999999999", "Port must be a number from 0 to 65535."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ConnectTo(c.host, c.port);
        ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_CONNECT_GO); }));
        EXPECT_EQ(Status(), c.status);
        EXPECT_FALSE(Enabled(dialog, IDC_CONNECT_SEND));
    }
}
