// SPDX-License-Identifier: GPL-3.0-or-later
// What a user may type or paste, and what a server may send, across the
// tools: one-line fields keep the first line of a paste, so no pasted text
// adds a protocol line; text goes out and comes in as UTF-8; host names with
// letters beyond ASCII are found; an empty host says "Host not found.".
// Scripted servers on loopback addresses of their own (127.13.1.x).
#include <QLineEdit>

#include <thread>

#include "platform/testing.h"
#include "tests/clients/client_test.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"
#include "tests/support/tools.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

// Three lines, the later ones what a hostile paste would add to a protocol.
constexpr const char* kPasted = "first\r\nDELE 1\r\nQUIT\r\n";

class InputSafety : public ClientTest {
protected:
    HWND OpenNamed(const char* name) {
        for (const ToolDialog& t : BuiltTools())
            if (std::string(t.name) == name) return dialog = OpenTool(t, Instance());
        return 0;
    }
    bool Idle(int button) {
        return PumpUntil([&] { return Enabled(dialog, button); });
    }
    // Sends `pieces` with a pause between them, so each arrives on its own.
    static void SendPieces(Peer& peer, const std::vector<std::string>& pieces) {
        for (const std::string& p : pieces) {
            peer.Send(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    // A POP3 server that takes any user, waits for the line that gives
    // `password`, refuses it with `refusal` and waits for QUIT.
    static ScriptedServer::Script RefusesThePassword(const std::string& password, const std::string& refusal) {
        return [password, refusal](Peer& peer) {
            peer.Send("+OK ready\r\n");
            if (!peer.ReadUntil("\r\n")) return;
            peer.Send("+OK\r\n");
            if (!peer.ReadUntil("PASS " + password + "\r\n")) return;
            peer.Send(refusal);
            peer.ReadUntil("QUIT\r\n");
            peer.Close();
        };
    }
};

}  // namespace

// Every one-line field of every tool: a pasted text of several lines leaves
// its first line only.
TEST_F(InputSafety, APasteKeepsItsFirstLineInEveryOneLineField) {
    struct Case {
        const char* tool;
        int field;
        const char* pasted;
        const char* kept;
    };
    const Case cases[] = {
        {"Resolver", IDC_RESOLVER_HOST, kPasted, "first"},
        {"Ping", IDC_PING_HOST, kPasted, "first"},
        {"Ping", IDC_PING_COUNT, "4\r\n1000000", "4"},
        {"Traceroute", IDC_TRACE_HOST, kPasted, "first"},
        {"Finger", IDC_FINGER_QUERY, kPasted, "first"},
        {"Whois", IDC_WHOIS_QUERY, kPasted, "first"},
        {"Raw Connect", IDC_CONNECT_HOST, kPasted, "first"},
        {"Raw Connect", IDC_CONNECT_PORT, "79\n25", "79"},
        {"Raw Connect", IDC_CONNECT_DATA, kPasted, "first"},
        {"Mail Check", IDC_MAIL_SERVER, kPasted, "first"},
        {"Mail Check", IDC_MAIL_USER, kPasted, "first"},
        {"Mail Check", IDC_MAIL_PASSWORD, kPasted, "first"},
        {"Scanner", IDC_SCAN_TARGET, kPasted, "first"},
        {"Scanner", IDC_SCAN_FIRST_PORT, "21\r\n22", "21"},
        {"Scanner", IDC_SCAN_LAST_PORT, "80\n443", "80"},
        {"Listener", IDC_LISTEN_PORT, "7\r\n9", "7"},
        {"Network Time", IDC_TIME_HOST, kPasted, "first"},
        {"Speed Check", IDC_SPEED_HOST, kPasted, "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " field " + std::to_string(c.field));
        ASSERT_NE(OpenNamed(c.tool), 0u);
        Paste(dialog, c.field, c.pasted);
        EXPECT_EQ(Text(dialog, c.field), c.kept);
        DestroyWindow(dialog);
    }
}

// The lines a paste would have added never reach the server: not from the
// user field of Mail Check, nor from the query fields or the data line.
TEST_F(InputSafety, PastedLinesNeverReachTheWire) {
    ScriptedServer pop3("127.13.1.1", 110, RefusesThePassword("pw", "-ERR no\r\n"));
    ASSERT_TRUE(pop3.Listening()) << "needs root (or cap_net_bind_service) to serve port 110";
    OpenNamed("Mail Check");
    TypeText(dialog, IDC_MAIL_SERVER, "127.13.1.1");
    Paste(dialog, IDC_MAIL_USER, "a\r\nDELE 1");
    Paste(dialog, IDC_MAIL_PASSWORD, "pw\nDELE 2");
    Click(dialog, IDC_MAIL_CHECK);
    ASSERT_TRUE(Served(pop3, 1));
    EXPECT_EQ(pop3.Received().at(0), "USER a\r\nPASS pw\r\nQUIT\r\n");
    DestroyWindow(dialog);

    ScriptedServer finger("127.13.1.2", 79, [](Peer& peer) {
        peer.ReadUntil("\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Close();
    });
    ASSERT_TRUE(finger.Listening());
    OpenNamed("Finger");
    Paste(dialog, IDC_FINGER_QUERY, "alice@127.13.1.2\r\nbob");
    Click(dialog, IDC_FINGER_GO);
    ASSERT_TRUE(Served(finger, 1));
    EXPECT_EQ(finger.Received().at(0), "alice\r\n");
    DestroyWindow(dialog);

    ScriptedServer raw("127.13.1.3", 7013, [](Peer& peer) {
        peer.ReadUntil("\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Close();
    });
    ASSERT_TRUE(raw.Listening());
    OpenNamed("Raw Connect");
    TypeText(dialog, IDC_CONNECT_HOST, "127.13.1.3");
    Paste(dialog, IDC_CONNECT_PORT, "7013\r\n25");
    Click(dialog, IDC_CONNECT_GO);
    ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_CONNECT_SEND); }));
    Paste(dialog, IDC_CONNECT_DATA, "GET /\r\nDELETE /");
    Click(dialog, IDC_CONNECT_SEND);
    ASSERT_TRUE(Served(raw, 1));
    EXPECT_EQ(raw.Received().at(0), "GET /\r\n");
}

// Whois asks its registry's server, which the namespace's hosts file places
// on loopback: the query's first line only goes out.
TEST_F(InputSafety, AWhoisQueryGoesOutAsOneLine) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.13.1.4 whois.internic.net\n";
    TAVRIX_IN_NETNS(net);
    ScriptedServer whois("127.13.1.4", 43, [](Peer& peer) {
        peer.ReadUntil("\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Send("Domain: b\xC3\xBC" "cher.example\n");
        peer.Close();
    });
    ASSERT_TRUE(whois.Listening());
    OpenNamed("Whois");
    Paste(dialog, IDC_WHOIS_QUERY, "b\xC3\xBC" "cher.example\r\nsecond.example");
    Click(dialog, IDC_WHOIS_GO);
    ASSERT_TRUE(Served(whois, 1));
    ASSERT_TRUE(Idle(IDC_WHOIS_GO));
    EXPECT_EQ(whois.Received().at(0), "b\xC3\xBC" "cher.example\r\n");
    EXPECT_EQ(Reply(), "Domain: b\xC3\xBC" "cher.example\n");
}

// What the user types goes out as UTF-8, and what comes back shows as UTF-8,
// also when a character arrives split between two pieces; a byte that is no
// UTF-8 still shows.
TEST_F(InputSafety, TextGoesOutAndComesBackAsUtf8) {
    ScriptedServer pop3("127.13.1.5", 110,
                        RefusesThePassword("p\xC3\xA4ssw\xC3\xB6rd", "-ERR Mot de passe erron\xC3\xA9\r\n"));
    ASSERT_TRUE(pop3.Listening()) << "needs root (or cap_net_bind_service) to serve port 110";
    OpenNamed("Mail Check");
    TypeText(dialog, IDC_MAIL_SERVER, "127.13.1.5");
    TypeText(dialog, IDC_MAIL_USER, "na\xC3\xAFve@host");
    TypeText(dialog, IDC_MAIL_PASSWORD, "p\xC3\xA4ssw\xC3\xB6rd");
    Click(dialog, IDC_MAIL_CHECK);
    ASSERT_TRUE(Served(pop3, 1));
    ASSERT_TRUE(Idle(IDC_MAIL_CHECK));
    EXPECT_EQ(pop3.Received().at(0), "USER na\xC3\xAFve@host\r\nPASS p\xC3\xA4ssw\xC3\xB6rd\r\nQUIT\r\n");
    EXPECT_EQ(Status(), "-ERR Mot de passe erron\xC3\xA9\r\n");
    DestroyWindow(dialog);

    ScriptedServer finger("127.13.1.6", 79, [](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        // "Login: jürgen", the ü cut between two pieces; "€" in three; then a
        // Latin-1 "é" and a byte no text has.
        SendPieces(peer, {"Login: j\xC3", "\xBCrgen\r\nPlan: 5 \xE2", "\x82", "\xAC\r\n", "caf\xE9 \x81\r\n"});
        peer.Close();
    });
    ASSERT_TRUE(finger.Listening());
    OpenNamed("Finger");
    TypeText(dialog, IDC_FINGER_QUERY, "j\xC3\xBCrgen@127.13.1.6");
    Click(dialog, IDC_FINGER_GO);
    ASSERT_TRUE(Served(finger, 1));
    ASSERT_TRUE(Idle(IDC_FINGER_GO));
    EXPECT_EQ(finger.Received().at(0), "j\xC3\xBCrgen\r\n");
    EXPECT_EQ(Reply(), "Login: j\xC3\xBCrgen\nPlan: 5 \xE2\x82\xAC\ncaf\xC3\xA9 \xEF\xBF\xBD\n");
    DestroyWindow(dialog);

    ScriptedServer raw("127.13.1.7", 7013, [](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        SendPieces(peer, {"\xC3", "\xA7", "a va\r\n"});
        peer.ReadUntil("\r\n\r\n", std::chrono::milliseconds(200));
        peer.Close();
    });
    ASSERT_TRUE(raw.Listening());
    OpenNamed("Raw Connect");
    TypeText(dialog, IDC_CONNECT_HOST, "127.13.1.7");
    TypeText(dialog, IDC_CONNECT_PORT, "7013");
    Click(dialog, IDC_CONNECT_GO);
    ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_CONNECT_SEND); }));
    TypeText(dialog, IDC_CONNECT_DATA, "h\xC3\xA9llo \xF0\x9F\x98\x80");
    Click(dialog, IDC_CONNECT_SEND);
    ASSERT_TRUE(Served(raw, 1));
    ASSERT_TRUE(Idle(IDC_CONNECT_GO));
    EXPECT_EQ(raw.Received().at(0), "h\xC3\xA9llo \xF0\x9F\x98\x80\r\n");
    EXPECT_EQ(Reply(), "h\xC3\xA9llo \xF0\x9F\x98\x80\n\xC3\xA7" "a va\n");
}

// A field's limit keeps whole characters: a user name of two-byte letters
// that does not fit goes out cut between two letters, never inside one.
TEST_F(InputSafety, AFullFieldSendsWholeCharacters) {
    ScriptedServer pop3("127.13.1.8", 110, [](Peer& peer) {
        peer.Send("+OK ready\r\n");
        if (!peer.ReadUntil("\r\n")) return;
        peer.Send("-ERR no\r\n");
        peer.ReadUntil("QUIT\r\n");
        peer.Close();
    });
    ASSERT_TRUE(pop3.Listening()) << "needs root (or cap_net_bind_service) to serve port 110";
    OpenNamed("Mail Check");
    TypeText(dialog, IDC_MAIL_SERVER, "127.13.1.8");
    std::string user = "a";
    for (int i = 0; i < 60; ++i) user += "\xC3\xA9";  // 121 bytes; the field holds 92
    Paste(dialog, IDC_MAIL_USER, user);
    Click(dialog, IDC_MAIL_CHECK);
    ASSERT_TRUE(Served(pop3, 1));
    EXPECT_EQ(pop3.Received().at(0), "USER " + user.substr(0, 91) + "\r\nQUIT\r\n");
}

// Names with letters beyond ASCII in the hosts file are found, forward and
// backward, and connected to.
TEST_F(InputSafety, HostNamesBeyondAsciiAreFound) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.13.1.9 b\xC3\xBC" "cher.test \xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test\n";
    TAVRIX_IN_NETNS(net);
    OpenNamed("Resolver");
    struct Case {
        const char* typed;
        const char* name;
        const char* aliases;
    };
    for (const Case c : {Case{"b\xC3\xBC" "cher.test", "b\xC3\xBC" "cher.test", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test\r\n"},
                         Case{"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test", "b\xC3\xBC" "cher.test",
                              "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test\r\n"},
                         Case{"127.13.1.9", "b\xC3\xBC" "cher.test", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test\r\n"}}) {
        SCOPED_TRACE(c.typed);
        platform::testing::ClearMessageBoxes();
        TypeText(dialog, IDC_RESOLVER_HOST, c.typed);
        Click(dialog, IDC_RESOLVER_RESOLVE);
        ASSERT_TRUE(Idle(IDC_RESOLVER_RESOLVE));
        EXPECT_TRUE(platform::testing::MessageBoxes().empty());
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_NAME), c.name);
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_ALIASES), c.aliases);
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_ADDRESSES), "127.13.1.9\r\n");
    }
    DestroyWindow(dialog);

    ScriptedServer raw("127.13.1.9", 7013, [](Peer& peer) {
        peer.Send("hello\r\n");
        peer.ReadUntilClosed(std::chrono::seconds(2));
    });
    ASSERT_TRUE(raw.Listening());
    OpenNamed("Raw Connect");
    TypeText(dialog, IDC_CONNECT_HOST, "b\xC3\xBC" "cher.test");
    TypeText(dialog, IDC_CONNECT_PORT, "7013");
    Click(dialog, IDC_CONNECT_GO);
    EXPECT_TRUE(PumpUntil([&] { return Reply() == "hello\n"; }));
}

// An empty host says what the user can act on, wherever it is typed. The
// system resolver calls it a non-recoverable error once DNS is among the
// sources of names, as on most machines.
TEST_F(InputSafety, AnEmptyHostIsNotFound) {
    NamespaceSetup net;
    net.nsswitch = "hosts: files dns\n";
    TAVRIX_IN_NETNS(net);
    struct Case {
        const char* tool;
        int field;
        const char* text;
        int button;
    };
    for (const Case c : {Case{"Finger", IDC_FINGER_QUERY, "", IDC_FINGER_GO},
                         Case{"Finger", IDC_FINGER_QUERY, "alice@", IDC_FINGER_GO},
                         Case{"Raw Connect", IDC_CONNECT_HOST, "", IDC_CONNECT_GO},
                         Case{"Mail Check", IDC_MAIL_SERVER, "", IDC_MAIL_CHECK},
                         Case{"Scanner", IDC_SCAN_TARGET, "", IDC_SCAN_GO},
                         Case{"Speed Check", IDC_SPEED_HOST, "", IDC_SPEED_START}}) {
        SCOPED_TRACE(std::string(c.tool) + " '" + c.text + "'");
        OpenNamed(c.tool);
        TypeText(dialog, c.field, c.text);
        Click(dialog, c.button);
        ASSERT_TRUE(Idle(c.button));
        EXPECT_EQ(Status(), "Host not found.");
        DestroyWindow(dialog);
    }
    platform::testing::ClearMessageBoxes();
    OpenNamed("Resolver");
    TypeText(dialog, IDC_RESOLVER_HOST, "");
    Click(dialog, IDC_RESOLVER_RESOLVE);
    ASSERT_TRUE(Idle(IDC_RESOLVER_RESOLVE));
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Host not found.");
    EXPECT_EQ(boxes[0].caption, "Error");
}

// A saved value longer than the settings record's 256-byte field is cut
// there, between characters.
TEST_F(InputSafety, ASavedValueCutAtItsFieldKeepsWholeCharacters) {
    std::string host;
    for (int i = 0; i < 200; ++i) host += "\xC3\xA9";  // 400 bytes
    WriteFile(SettingsFile(), "[DNS Lookup]\nHostname=" + host + "\n");
    OpenNamed("Resolver");
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_HOST), host.substr(0, 254));
}
