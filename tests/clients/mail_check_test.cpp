// SPDX-License-Identifier: GPL-3.0-or-later
// Mail Check against Debian's dovecot, started with a configuration of its
// own on 127.24.0.1, and against scripted POP3 servers for what dovecot
// will not do (127.24.0.x).
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "clients/finger.h"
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
    HWND OpenMailCheck() { return Open(IDD_MAILCHECK, clients::MailCheckProc); }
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

// A window whose timer the test watches.
int g_timerTicks = 0;
INT_PTR TimerProbeProc(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_TIMER) ++g_timerTicks;
    return msg == WM_INITDIALOG || msg == WM_TIMER;
}

// Posts the quit message when `timeout` passes first; stopped by the test.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds timeout)
        : thread_([this, timeout] {
              std::unique_lock lock(mutex_);
              if (!stopped_.wait_for(lock, timeout, [this] { return stop_; })) PostQuitMessage(1);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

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
        peer.ReadUntil("QUIT\r\nQUIT\r\n", std::chrono::milliseconds(300));
        peer.Close();
    });
    ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 110";
    OpenMailCheck();
    // The password field takes no more than fits the command buffer.
    Check("127.24.0.3", "bob", std::string(150, 'p'));
    ASSERT_TRUE(Served(server, 1));
    ASSERT_TRUE(Done());
    EXPECT_EQ(server.Received().at(0),
              "USER bob\r\nPASS " + std::string(92, 'p') + "\r\nSTAT\r\nQUIT\r\n");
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

// A server that sends without end, and never a carriage return: while the
// bytes pour in, the program's own loop still takes the user's clicks and
// runs timers, in the other tools as in this one.
TEST_F(MailCheck, AServerThatNeverStopsSendingLeavesTheProgramUsable) {
    std::atomic<bool> streaming{false};
    ScriptedServer server("127.24.0.5", 110, [&](Peer& peer) {
        const std::string block(65536, 'x');
        streaming = true;
        while (peer.Send(block)) {
        }
        streaming = false;
    });
    ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 110";
    const HWND finger = CreateDialogParamA(Instance(), IDD_FINGER, 0, clients::FingerProc, 0);
    shell::SetToolSlot(IDD_FINGER, finger);
    const HWND probe = CreateDialogParamA(Instance(), IDD_FINGER, 0, TimerProbeProc, 0);
    OpenMailCheck();
    Check("127.24.0.5", "bob", "pw");
    ASSERT_TRUE(PumpUntil([&] { return streaming.load(); }));

    // From here on the program's own loop runs, as the entry point runs it.
    std::string fingerStatus;
    g_timerTicks = 0;
    QTimer::singleShot(50, [&] {
        MouseClick(finger, IDC_FINGER_GO);
        fingerStatus = Text(finger, IDC_STATUS);
        SetTimer(probe, 1, 20);
    });
    QTimer quitWhenDone;
    QObject::connect(&quitWhenDone, &QTimer::timeout, [&] {
        if (g_timerTicks > 0) PostQuitMessage(0);
    });
    quitWhenDone.start(10);
    MSG msg;
    {
        const Watchdog watchdog(std::chrono::seconds(20));
        while (GetMessageA(&msg, 0, 0, 0)) shell::RouteMessage(msg);
    }
    EXPECT_EQ(msg.wParam, 0u) << "the watchdog ended the loop";
    EXPECT_EQ(fingerStatus, "Looking up host...") << "the click on the other tool";
    EXPECT_GT(g_timerTicks, 0) << "the timer";
    EXPECT_TRUE(streaming.load()) << "the stream went on meanwhile";
    EXPECT_FALSE(Enabled(dialog, IDC_MAIL_CHECK));
    DestroyWindow(finger);
    DestroyWindow(probe);
}

// A server that answers QUIT forever: after its QUIT the client only listens,
// so the exchange ends when the server closes, however much it says first.
TEST_F(MailCheck, RepliesAfterQuitAreHeardNotAnswered) {
    ScriptedServer server("127.13.8.1", 110, [](Peer& peer) {
        peer.Send("+OK ready\r\n");
        for (const char* line : {"USER bob\r\n", "PASS pw\r\n", "STAT\r\n"}) {
            if (!peer.ReadUntil(line)) return;
            peer.Send(std::string_view(line) == "STAT\r\n" ? "+OK 2 40\r\n" : "+OK\r\n");
        }
        if (!peer.ReadUntil("QUIT\r\n")) return;
        for (int i = 0; i < 200; ++i)
            if (!peer.Send("+OK still here\r\n")) return;
        // Time enough for answers to come back, were any sent.
        peer.ReadUntil("QUIT\r\nQUIT\r\n", std::chrono::milliseconds(500));
        peer.Close();
    });
    ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 110";
    OpenMailCheck();
    Check("127.13.8.1", "bob", "pw");
    ASSERT_TRUE(Served(server, 1));
    ASSERT_TRUE(Done());
    EXPECT_EQ(server.Received().at(0), "USER bob\r\nPASS pw\r\nSTAT\r\nQUIT\r\n");
    EXPECT_EQ(Status(), "You have 2 messages.");
}
