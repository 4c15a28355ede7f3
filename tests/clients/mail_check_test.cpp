// Mail Check against Debian's dovecot, started with a configuration of its
// own on 127.24.0.1, and against scripted POP3 servers for what dovecot
// will not do (127.24.0.x).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "clients/mail_check.h"
#include "tests/clients/client_test.h"
#include "tests/support/daemons.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

class MailCheck : public ClientTest {
protected:
    HWND OpenMailCheck() { return Open(shell::Tool::MailCheck, IDD_MAILCHECK, clients::MailCheckProc); }
    void Check(const std::string& server, const std::string& user, const std::string& password) {
        TypeText(dialog, IDC_MAIL_SERVER, server);
        TypeText(dialog, IDC_MAIL_USER, user);
        TypeText(dialog, IDC_MAIL_PASSWORD, password);
        Click(dialog, IDC_MAIL_CHECK);
    }
    bool Done() {
        return PumpUntil([&] { return Enabled(dialog, IDC_MAIL_CHECK); });
    }
};

// Whether any file under `dir` holds `text`.
bool AnyFileHolds(const std::string& dir, const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST_F(MailCheck, CountsTheMessagesOnARealServer) {
    if (const std::string why = DaemonUnavailable("dovecot"); !why.empty()) GTEST_SKIP() << why;
    Pop3Server dovecot("127.24.0.1", "alice", "s3cret-word", 3);
    ASSERT_TRUE(dovecot.Ready());
    OpenMailCheck();
    struct Case {
        const char* server;
        const char* password;
        std::vector<std::string> statuses;
    };
    const Case cases[] = {
        {"127.24.0.1", "s3cret-word",
         {"Looking up host...", "Connecting...", "Connected.", "Logging in...", "You have 3 messages."}},
        // The server's negative reply stands as it came; the client's QUIT
        // then ends the session, and only that gives "Check" back.
        {"127.24.0.1", "wrong",
         {"Looking up host...", "Connecting...", "Connected.", "Logging in...",
          "-ERR [AUTH] Authentication failed.\r\n"}},
        {"127.24.0.2", "s3cret-word", {"Looking up host...", "Connecting...", "Connection refused."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        log.Clear();
        Check(c.server, "alice", c.password);
        EXPECT_FALSE(Enabled(dialog, IDC_MAIL_CHECK));
        ASSERT_TRUE(Done());
        EXPECT_EQ(Statuses(), c.statuses);
    }
    // Closing keeps the server and the user, never the password.
    Close();
    EXPECT_EQ(Ini("Mail Check", "Hostname"), "127.24.0.2");
    EXPECT_EQ(Ini("Mail Check", "String"), "alice");
    EXPECT_EQ(Ini("Mail Check", "Port"), "0");
    EXPECT_FALSE(AnyFileHolds(SettingsDir(), "s3cret-word"));
    OpenMailCheck();
    EXPECT_EQ(Text(dialog, IDC_MAIL_SERVER), "127.24.0.2");
    EXPECT_EQ(Text(dialog, IDC_MAIL_USER), "alice");
    EXPECT_EQ(Text(dialog, IDC_MAIL_PASSWORD), "");
}

// A reply is complete at its carriage return, however it is split, and one
// longer than the reply buffer is cut without losing step with the server.
TEST_F(MailCheck, AnswersEachCompleteReplyOnce) {
    const std::string longLine(600, 'u');
    ScriptedServer server("127.24.0.3", 110, [&](Peer& peer) {
        for (const char* piece : {"+OK Scripted", " POP3 ser", "ver ready"}) {
            peer.Send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!peer.Received().empty()) return;  // answered too early: the script fails
        peer.Send("\r\n");
        if (!peer.ReadUntil("\r\n")) return;
        // 600 bytes with no carriage return, in pieces, then the end.
        peer.Send("+OK " + longLine);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.Send("\r\n");
        if (!peer.ReadUntil("PASS")) return;
        peer.ReadUntil("\r\n", std::chrono::seconds(2));
        peer.Send("+OK\r\n");
        if (!peer.ReadUntil("STAT\r\n")) return;
        // The count stands in one piece, the end of the reply in the next.
        peer.Send("+OK 7 12");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.Send("34\r\n");
        if (!peer.ReadUntil("QUIT\r\n")) return;
        peer.Send("+OK bye\r\n");
        peer.ReadUntil("QUIT\r\nQUIT\r\n");
        peer.Close();
    });
    ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 110";
    OpenMailCheck();
    // The password field takes no more than fits the command buffer.
    Check("127.24.0.3", "bob", std::string(150, 'p'));
    ASSERT_TRUE(Served(server, 1));
    ASSERT_TRUE(Done());
    EXPECT_EQ(server.Received().at(0),
              "USER bob\r\nPASS " + std::string(92, 'p') + "\r\nSTAT\r\nQUIT\r\nQUIT\r\n");
    EXPECT_EQ(Status(), "You have 7 messages.");
}

TEST_F(MailCheck, AnOverlongNegativeReplyIsShownCutAndAnsweredWithQuit) {
    ScriptedServer server("127.24.0.4", 110, [](Peer& peer) {
        peer.Send("-ERR " + std::string(600, 'e') + "\r\n");
        peer.ReadUntil("QUIT\r\n");
        peer.Close();
    });
    ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 110";
    OpenMailCheck();
    Check("127.24.0.4", "bob", "pw");
    ASSERT_TRUE(Served(server, 1));
    ASSERT_TRUE(Done());
    EXPECT_EQ(server.Received().at(0), "QUIT\r\n");
    EXPECT_EQ(Status(), "-ERR " + std::string(494, 'e'));
}
