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
    shell::Tool tool;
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
    std::string reply;      // the reply field at the end (Mail Check has none)
    bool lasts = true;      // the server still misbehaves when the click comes
    bool waitsForUser = false;  // the tool has no time-out: the user's close ends the run
};

class HostileServers : public ClientTest {
protected:
    void Run(const Client& client, const std::function<std::string(std::size_t)>& address,
             const std::vector<Case>& cases) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.what);
            ScriptedServer server(address(i), client.port, c.peer);
            ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port " << client.port;
            Open(client.tool, client.templateId, client.proc);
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
                if (client.tool != shell::Tool::MailCheck) {
                    EXPECT_EQ(Reply(), c.reply);
                }
                EXPECT_LE(Reply().size(), shell::kReplyLimit + shell::ReplyCutNote().size());
                Close();
            }
            EXPECT_LT(ResidentBytes(), memory + (64u << 20)) << "memory grew with what the server sent";
        }
    }
};

// Bytes no protocol allows: escape sequences, bytes that are not UTF-8, DEL,
// a lone CR, other control bytes.
const std::string kGarbage = "\x1B[2J\xFF\xFE\x80\x7F|\r|\x01\x02";

}  // namespace

TEST_F(HostileServers, Finger) {
    const Client finger{shell::Tool::Finger, IDD_FINGER, clients::FingerProc, IDC_FINGER_GO, clients::kFingerPort,
                        [](HWND d, const std::string& address) {
                            TypeText(d, IDC_FINGER_QUERY, "who@" + address);
                            Click(d, IDC_FINGER_GO);
                        }};
    std::atomic<std::uint64_t> sent{0};
    Run(finger, [](std::size_t i) { return "127.80.1." + std::to_string(i + 1); },
        {
            {"resets mid-reply", hostile::ResetsAfter("Login: who\r\nName: ", "who\r\n"), "Connection reset.",
             "Login: who\r\nName: "},
            {"never speaks", hostile::NeverSpeaks("who\r\n"), "Connected. Waiting for reply...", "", true, true},
            {"a byte a second", hostile::OneByteASecond("who", "who\r\n"), "Connection closed.", "who"},
            {"floods", hostile::Floods(std::string(65536, 'F'), 20s, sent, "who\r\n"), "Connection closed.",
             std::string(shell::kReplyLimit, 'F') + shell::ReplyCutNote()},
            {"garbage", hostile::Answers(kGarbage, "who\r\n"), "Connection closed.", "?", false},
        });
}
