// SPDX-License-Identifier: GPL-3.0-or-later
// The query clients against hostile servers, each tool through one table: a
// server that resets in the middle of its reply, one that accepts and never
// speaks, one that sends a byte a second, one that floods, one that answers
// with bytes no protocol allows. While each misbehaves, a click on another
// window is taken; the reply field stays within its bound; and each run ends
// with the text that says how (or, where the tool has no time-out, waits for
// its user, whose close ends it). Servers on loopback addresses of their own
// (127.80.x.y); Whois inside a namespace whose hosts file places its
// registry there.
#include "clients/finger.h"
#include "clients/mail_check.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "shell/query_connection.h"
#include "tests/clients/client_test.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
using namespace std::chrono_literals;

namespace {

// How a test drives one client: the dialog, its action button, the port it
// asks, and how a user starts a run against `address`.
struct Client {
    int templateId;
    DLGPROC proc;
    int button;
    std::uint16_t port;
    void (*start)(HWND dialog, const std::string& address);
};

struct Case {
    const char* what;
    hostile::Script peer;
    std::string status;     // the status line at the end
    std::string reply;      // the reply field at the end, as shown (Mail Check has none)
    bool lasts = true;      // the server still misbehaves when the click comes
    bool waitsForUser = false;  // the tool has no time-out: the user's close ends the run
    bool replyEnds = false;     // the field ends with `reply` (the start has gone)
};

// A long text, as a failure message can carry it.
std::string Abridged(const std::string& text) {
    if (text.size() <= 200) return text;
    return text.substr(0, 80) + "[... " + std::to_string(text.size()) + " bytes in all ...]" +
           text.substr(text.size() - 100);
}

// The field shows each line end (CR LF, or a lone CR or LF) as one break.
std::string AsShown(std::string text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        shown += text[i] == '\r' ? '\n' : text[i];
    }
    return shown;
}

class HostileServers : public ClientTest {
protected:
    void Run(const Client& client, const std::function<std::string(std::size_t)>& address,
             const std::vector<Case>& cases) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.what);
            ScriptedServer server(address(i), client.port, c.peer);
            ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port " << client.port;
            Open(client.templateId, client.proc);
            ClickProbe probe;
            const std::size_t memory = ResidentBytes();
            client.start(dialog, address(i));
            ASSERT_TRUE(PumpUntil([&] { return !server.Received().empty(); })) << "no connection came";
            EXPECT_TRUE(probe.ClickIsTaken()) << "the click waited";
            if (c.lasts) {
                EXPECT_FALSE(server.WaitFinished(1, 0ms)) << "the server was done before the click";
            }
            if (c.waitsForUser) {
                PumpFor(200ms);
                EXPECT_FALSE(Enabled(dialog, client.button));
                EXPECT_EQ(Status(), c.status);
                Close();
                EXPECT_TRUE(server.WaitFinished(1)) << "closing the dialog did not end the connection";
            } else {
                ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, client.button); }, 30s)) << Status();
                EXPECT_EQ(Status(), c.status);
                if (client.templateId != IDD_MAILCHECK) {
                    const std::string shown = Reply();
                    const std::string want = AsShown(c.reply);
                    if (c.replyEnds)
                        EXPECT_TRUE(shown.size() >= want.size() && shown.ends_with(want)) << Abridged(shown);
                    else
                        EXPECT_TRUE(shown == want) << Abridged(shown) << "\ninstead of\n" << Abridged(want);
                }
                EXPECT_LE(Reply().size(), shell::kReplyLimit + shell::ReplyCutNote().size());
                Close();
            }
            EXPECT_TRUE(ResidentGrowthWithin(memory, 64u << 20)) << ResidentBytes() << "memory grew with what the server sent";
        }
    }
};

// Bytes no protocol allows: escape sequences, bytes that are not UTF-8, DEL,
// a lone CR, other control bytes.
const std::string kGarbage = "\x1B[2J\xFF\xFE\x80\x7F|\r|\x01\x02";
// As the field shows them: a byte that is not UTF-8 as the character it is
// in Windows' Western code page.
const std::string kGarbageShown = "\x1B[2J\u00FF\u00FE\u20AC\x7F|\r|\x01\x02";

}  // namespace

TEST_F(HostileServers, Finger) {
    const Client finger{IDD_FINGER, clients::FingerProc, IDC_FINGER_GO, clients::kFingerPort,
                        [](HWND d, const std::string& address) {
                            TypeText(d, IDC_FINGER_QUERY, "who@" + address);
                            Click(d, IDC_FINGER_GO);
                        }};
    std::atomic<std::uint64_t> sent{0};
    Run(finger, [](std::size_t i) { return "127.80.1." + std::to_string(i + 1); },
        {
            // A reset ends the query as an orderly close does.
            {"resets mid-reply", hostile::ResetsAfter("Login: who\r\nName: ", "who\r\n"), "Connection closed.",
             "Login: who\r\nName: "},
            {"never speaks", hostile::NeverSpeaks("who\r\n"), "Connected. Waiting for reply...", "", true, true},
            {"a byte a second", hostile::OneByteASecond("who", "who\r\n"), "Connection closed.", "who"},
            // The cut ends the query at once, so the flood may be over by the click.
            {"floods", hostile::Floods(std::string(65536, 'F'), 20s, sent, "who\r\n"), "Connection closed.",
             std::string(shell::kReplyLimit, 'F') + shell::ReplyCutNote(), false},
            {"garbage", hostile::Answers(kGarbage, "who\r\n"), "Connection closed.", kGarbageShown, false},
        });
}

TEST_F(HostileServers, Whois) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.80.2.1 whois.internic.net\n";
    TAVRIX_IN_NETNS(net);
    const Client whois{IDD_WHOIS, clients::WhoisProc, IDC_WHOIS_GO, clients::kWhoisPort,
                       [](HWND d, const std::string&) {
                           SendMessageA(d, WM_COMMAND, IDM_WHOIS_AMERICAN, 0);
                           TypeText(d, IDC_WHOIS_QUERY, "example.com");
                           Click(d, IDC_WHOIS_GO);
                       }};
    std::atomic<std::uint64_t> sent{0};
    const std::string query = "example.com\r\n";
    // The namespace is the test's alone: every server takes the same address in turn.
    Run(whois, [](std::size_t) { return std::string("127.80.2.1"); },
        {
            {"resets mid-reply", hostile::ResetsAfter("Domain Name: EXAMPLE.COM\nRegistrar: ", query),
             "Connection closed.", "Domain Name: EXAMPLE.COM\r\nRegistrar: "},
            {"never speaks", hostile::NeverSpeaks(query), "Connected. Waiting for reply...", "", true, true},
            {"a byte a second", hostile::OneByteASecond("No\n", query), "Connection closed.", "No\r\n"},
            {"floods", hostile::Floods(std::string(65536, 'W'), 20s, sent, query), "Connection closed.",
             std::string(shell::kReplyLimit, 'W') + shell::ReplyCutNote(), false},
            {"garbage", hostile::Answers(kGarbage, query), "Connection closed.", kGarbageShown, false},
        });
}

// A session has no time-out and nothing is cut: the peer's close ends it, or
// the user's; a flood keeps only the newest text.
TEST_F(HostileServers, RawConnect) {
    const Client connect{IDD_CONNECT, clients::RawConnectProc, IDC_CONNECT_GO, 8023,
                         [](HWND d, const std::string& address) {
                             TypeText(d, IDC_CONNECT_HOST, address);
                             TypeText(d, IDC_CONNECT_PORT, "8023");
                             Click(d, IDC_CONNECT_GO);
                         }};
    std::atomic<std::uint64_t> sent{0};
    Run(connect, [](std::size_t i) { return "127.80.3." + std::to_string(i + 1); },
        {
            {"resets mid-reply", hostile::ResetsAfter("220 mail.example ESMTP"), "Connection closed.",
             "220 mail.example ESMTP"},
            {"never speaks", hostile::NeverSpeaks(), "Connected. Ready to send data...", "", true, true},
            {"a byte a second", hostile::OneByteASecond("hi!"), "Connection closed.", "hi!"},
            {"floods", hostile::Floods(std::string(65536, 'R'), 3s, sent), "Connection closed.",
             std::string(200, 'R'), true, false, true},
            {"garbage", hostile::Answers(kGarbage), "Connection closed.", kGarbageShown, false},
        });
    EXPECT_GT(sent.load(), 4 * shell::kReplyLimit) << "the flood was too small to show anything";
}

// POP3 has no time-out either; the end of the connection leaves the status
// line with its last text.
TEST_F(HostileServers, MailCheck) {
    const Client mail{IDD_MAILCHECK, clients::MailCheckProc, IDC_MAIL_CHECK, clients::kPop3Port,
                      [](HWND d, const std::string& address) {
                          TypeText(d, IDC_MAIL_SERVER, address);
                          TypeText(d, IDC_MAIL_USER, "bob");
                          TypeText(d, IDC_MAIL_PASSWORD, "pw");
                          Click(d, IDC_MAIL_CHECK);
                      }};
    std::atomic<std::uint64_t> sent{0};
    Run(mail, [](std::size_t i) { return "127.80.4." + std::to_string(i + 1); },
        {
            {"resets mid-greeting", hostile::ResetsAfter("+OK POP3 rea"), "Logging in...", ""},
            {"never sends +OK", hostile::NeverSpeaks(), "Logging in...", "", true, true},
            {"a byte a second", hostile::OneByteASecond("-NO\r"), "-NO\r", ""},
            {"floods one endless line", hostile::Floods(std::string(65536, 'P'), 3s, sent), "Logging in...", ""},
            // Neither "+OK" nor "-ERR": taken for a greeting, as any reply
            // that is not negative is; the server then goes.
            {"garbage instead of +OK", hostile::Answers(kGarbage + "\r\n"), "Logging in...", "", false},
            {"garbage after USER",
             [](Peer& peer) {
                 if (!peer.Send("+OK\r\n") || !peer.ReadUntil("USER bob\r\n")) return;
                 peer.Send(std::string("\xFF\xFE\0\x01\r\n", 6));
                 peer.Close();
             },
             "Logging in...", "", false},
        });
}
