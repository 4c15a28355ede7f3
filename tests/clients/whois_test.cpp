// SPDX-License-Identifier: GPL-3.0-or-later
// Whois against scripted whois servers on port 43 of loopback addresses of
// its own (127.22.0.x); inside a namespace whose hosts file gives the five
// registries' server names those addresses.
#include <QMenuBar>

#include <atomic>
#include <thread>

#include "clients/whois.h"
#include "tests/clients/client_test.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

NamespaceSetup Registries() {
    NamespaceSetup net;
    net.hosts =
        "127.0.0.1 localhost\n"
        "127.22.0.1 whois.internic.net\n"
        "127.22.0.2 whois.ripe.net\n"
        "127.22.0.3 whois.apnic.net\n"
        "127.22.0.4 whois.arin.net\n"
        "127.22.0.5 whois.nic.mil\n";
    return net;
}

class Whois : public ClientTest {
protected:
    HWND OpenWhois() { return Open(IDD_WHOIS, clients::WhoisProc); }
    bool Done() {
        return PumpUntil([&] { return Enabled(dialog, IDC_WHOIS_GO); });
    }
    // The server menu item that carries the check mark (0: none or several).
    int Checked() {
        const HMENU menu = GetMenu(dialog);
        int checked = 0;
        for (int id = IDM_WHOIS_AMERICAN; id <= IDM_WHOIS_MILITARY; ++id) {
            // Setting an item to the state it has tells that state.
            const DWORD was = CheckMenuItem(menu, static_cast<UINT>(id), MF_CHECKED);
            if (was == MF_CHECKED) {
                if (checked) return 0;
                checked = id;
            } else {
                CheckMenuItem(menu, static_cast<UINT>(id), MF_UNCHECKED);
            }
        }
        return checked;
    }
};

// Answers one query: the bytes of `reply` in the pieces given, then closes.
ScriptedServer::Script Answer(std::vector<std::string> pieces) {
    return [pieces](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        for (const std::string& p : pieces) {
            peer.Send(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        peer.Close();
    };
}

}  // namespace

TEST_F(Whois, SendsTheQueryAndShowsOneLinePerLineFeed) {
    TAVRIX_IN_NETNS(Registries());
    // A reply with bare LF, with CR LF, and a line split between two pieces.
    ScriptedServer server("127.22.0.1", 43,
                          Answer({"Domain Name: EXAMPLE.COM\nRegistrar: Example\r\nName Server: A.IANA-SER",
                                  "VERS.NET\n"}));
    ASSERT_TRUE(server.Listening());
    OpenWhois();
    EXPECT_EQ(Checked(), IDM_WHOIS_AMERICAN) << "at first start";
    struct Case {
        const char* query;
        const char* wire;
    };
    std::size_t n = 0;
    for (const Case c : {Case{"example.com", "example.com\r\n"}, Case{"", "\r\n"}}) {
        SCOPED_TRACE(c.query);
        log.Clear();
        TypeText(dialog, IDC_WHOIS_QUERY, c.query);
        Click(dialog, IDC_WHOIS_GO);
        EXPECT_FALSE(Enabled(dialog, IDC_WHOIS_GO));
        ASSERT_TRUE(Served(server, ++n));
        ASSERT_TRUE(Done());
        EXPECT_EQ(server.Received().back(), c.wire);
        EXPECT_EQ(Statuses(), (std::vector<std::string>{"Looking up host...", "Connecting...", "Connected.",
                                                         "Connected. Waiting for reply...", "Connection closed."}));
        // The field shows a line per LF, and the split line whole. (The CR CR
        // LF that a CR LF becomes is a byte fact of the conversion, tested
        // there: a text field keeps no lone CR apart from a line break.)
        EXPECT_EQ(Reply(), "Domain Name: EXAMPLE.COM\nRegistrar: Example\nName Server: A.IANA-SERVERS.NET\n");
    }
}

TEST_F(Whois, TheChosenServerIsSavedAndComesBack) {
    TAVRIX_IN_NETNS(Registries());
    // Every registry answers with its own name.
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (int i = 1; i <= 5; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>("127.22.0." + std::to_string(i), 43,
                                                           Answer({"server " + std::to_string(i) + "\n"})));
        ASSERT_TRUE(servers.back()->Listening());
    }
    const auto ask = [&](const char* expected) {
        Click(dialog, IDC_WHOIS_GO);
        ASSERT_TRUE(PumpUntil([&] { return Status() == "Connection closed."; }));
        EXPECT_EQ(Reply(), expected);
    };
    OpenWhois();
    ask("server 1\n");
    // The menu, as the user picks from it.
    SendMessageA(dialog, WM_COMMAND, IDM_WHOIS_NUMBERS, 0);
    EXPECT_EQ(Checked(), IDM_WHOIS_NUMBERS);
    ask("server 4\n");
    Close();
    EXPECT_EQ(Ini("Whois", "Port"), "40009");
    EXPECT_EQ(Ini("Whois", "String"), "");

    OpenWhois();
    EXPECT_EQ(Checked(), IDM_WHOIS_NUMBERS);
    ask("server 4\n");
    SendMessageA(dialog, WM_COMMAND, IDM_WHOIS_MILITARY, 0);
    ask("server 5\n");
    Close();
    EXPECT_EQ(Ini("Whois", "Port"), "40010");

    // A number in the file that is no server command is not obeyed as one:
    // 1061 would otherwise start a query as the dialog opens.
    WritePrivateProfileStringA("Whois", "Port", "1061", SettingsFile().c_str());
    OpenWhois();
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Status(), "Ready");
    EXPECT_EQ(Checked(), IDM_WHOIS_MILITARY) << "the server in force stays checked";
}

TEST_F(Whois, AnUnknownServerNameSaysSoAndGivesTheButtonBack) {
    NamespaceSetup net;  // no registry names at all
    TAVRIX_IN_NETNS(net);
    OpenWhois();
    Click(dialog, IDC_WHOIS_GO);
    ASSERT_TRUE(Done());
    EXPECT_EQ(Status(), "Host not found.");
    // The query field holds no more than 97 characters: with CR LF they fill
    // the 100-byte buffer.
    TypeText(dialog, IDC_WHOIS_QUERY, std::string(120, 'w'));
    EXPECT_EQ(Text(dialog, IDC_WHOIS_QUERY), std::string(97, 'w'));
}
