// SPDX-License-Identifier: GPL-3.0-or-later
// Finger against finger servers on loopback addresses of its own (127.21.x.y):
// scripted ones for the bytes on the wire, and the real finger daemon.
#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "clients/finger.h"
#include "platform/testing.h"
#include "shell/query_connection.h"
#include "tests/clients/client_test.h"
#include "tests/support/daemons.h"
#include "tests/support/netns.h"
#include "tests/support/permissions.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace resources;
using namespace shell;
using namespace tavrix_test;

namespace {

class Finger : public ClientTest {
protected:
    HWND OpenFinger() { return Open(IDD_FINGER, clients::FingerProc); }
    void Ask(const std::string& query) {
        TypeText(dialog, IDC_FINGER_QUERY, query);
        Click(dialog, IDC_FINGER_GO);
    }
    bool Done() {
        return PumpUntil([&] { return Enabled(dialog, IDC_FINGER_GO); });
    }
};

const std::vector<std::string> kQueryStatuses = {"Looking up host...", "Connecting...", "Connected.",
                                                 "Connected. Waiting for reply...", "Connection closed."};

}  // namespace

TEST_F(Finger, SendsTheUserPartAndShowsTheReplyAsReceived) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.21.0.1 finger.test b@finger.test\n";
    TAVRIX_IN_NETNS(net);
    ScriptedServer server("127.21.0.1", 79, [](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        peer.Send("Login: alice\nName: Alice Example\n");  // bare LF line ends
        peer.Close();
    });
    ASSERT_TRUE(server.Listening());
    OpenFinger();
    struct Case {
        const char* query;
        const char* wire;
    };
    const Case cases[] = {
        {"alice@finger.test", "alice\r\n"}, {"@finger.test", "\r\n"}, {"finger.test", "\r\n"},
        {"a@b@finger.test", "a\r\n"},  // only the first "@" splits; the host keeps the second
        {"bob@127.21.0.1", "bob\r\n"},  // a dotted address skips the lookup
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        log.Clear();
        Ask(c.query);
        EXPECT_FALSE(Enabled(dialog, IDC_FINGER_GO));
        ASSERT_TRUE(Served(server, ++n));
        ASSERT_TRUE(Done());
        EXPECT_EQ(server.Received().back(), c.wire);
        EXPECT_EQ(Statuses(), kQueryStatuses);
        EXPECT_EQ(Reply(), "Login: alice\nName: Alice Example\n") << "each query starts with an empty field";
    }
    EXPECT_TRUE(QFontInfo(Widget(dialog, IDC_REPLY)->font()).fixedPitch());
}

TEST_F(Finger, FailuresShowTheirErrorAndGiveTheButtonBack) {
    NamespaceSetup net;  // the hosts file knows localhost only, and no DNS answers
    TAVRIX_IN_NETNS(net);
    OpenFinger();
    struct Case {
        const char* query;
        const char* status;
    };
    for (const Case c : {Case{"x@nowhere.test", "Host not found."}, Case{"x@127.21.0.2", "Connection refused."}}) {
        SCOPED_TRACE(c.query);
        Ask(c.query);
        ASSERT_TRUE(Done());
        EXPECT_EQ(Status(), c.status);
    }
}

TEST_F(Finger, OverlongTextsAreRefusedNotCut) {
    ScriptedServer server("127.21.0.3", 79, [](Peer& peer) {
        peer.ReadUntil("\r\n");
        peer.Close();
    });
    ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 79";
    OpenFinger();
    // The field takes no more than the 99 characters its buffer holds.
    TypeText(dialog, IDC_FINGER_QUERY, std::string(150, 'q'));
    EXPECT_EQ(Text(dialog, IDC_FINGER_QUERY), std::string(99, 'q'));

    // 62 characters of user part do not fit the query buffer: refused at once.
    Ask(std::string(62, 'u') + "@127.21.0.3");
    EXPECT_EQ(Status(), "Name too long.");
    EXPECT_TRUE(Enabled(dialog, IDC_FINGER_GO));
    // 61 do, and go out whole.
    Ask(std::string(61, 'u') + "@127.21.0.3");
    ASSERT_TRUE(Served(server, 1));
    ASSERT_TRUE(Done());
    EXPECT_EQ(server.Received(), std::vector<std::string>{std::string(61, 'u') + "\r\n"});
}

TEST_F(Finger, RealFingerDaemonAnswers) {
    if (const std::string why = DaemonUnavailable("xinetd"); !why.empty()) GTEST_SKIP() << why;
    if (!std::ifstream("/usr/sbin/in.fingerd")) GTEST_SKIP() << "fingerd is not installed (scripts/deps.sh test)";
    Xinetd daemon(
        "service finger\n{\n type = UNLISTED\n socket_type = stream\n protocol = tcp\n wait = no\n"
        " user = nobody\n server = /usr/sbin/in.fingerd\n bind = 127.21.0.9\n port = 79\n}\n",
        "127.21.0.9", 79);
    ASSERT_TRUE(daemon.Ready());
    OpenFinger();
    Ask("root@127.21.0.9");
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Connection closed."; }));
    EXPECT_NE(Reply().find("Login: root"), std::string::npos) << Reply();
    EXPECT_TRUE(Enabled(dialog, IDC_FINGER_GO));
}

TEST_F(Finger, MovingTheCaretMovesWhereTheReplyGoes) {
    std::atomic<bool> more{false};
    ScriptedServer server("127.21.0.4", 79, [&](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        peer.Send("AAAA");
        for (int i = 0; i < 1000 && !more; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer.Send("BB");
        peer.Close();
    });
    ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 79";
    OpenFinger();
    Ask("127.21.0.4");
    ASSERT_TRUE(PumpUntil([&] { return Reply() == "AAAA"; }));
    // The user clicks between the first two letters.
    auto* edit = qobject_cast<QPlainTextEdit*>(Widget(dialog, IDC_REPLY));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(1);
    edit->setTextCursor(cursor);
    more = true;
    ASSERT_TRUE(Done());
    EXPECT_EQ(Reply(), "ABBAAA");
}

// A hostile server sends 100 MB: the field keeps a bounded part, says that
// the rest was cut, and the dialog goes on answering its user meanwhile.
TEST_F(Finger, FloodingServerIsCutOffWithANote) {
    std::atomic<std::size_t> sent{0};
    ScriptedServer server("127.21.0.5", 79, [&](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        const std::string block(65536, 'F');
        while (sent < (std::size_t{100} << 20) && peer.Send(block)) sent += block.size();
        peer.Close();
    });
    ASSERT_TRUE(server.Listening()) << "needs root (or cap_net_bind_service) to serve port 79";
    OpenFinger();
    Ask("127.21.0.5");
    ASSERT_TRUE(PumpUntil([&] { return Reply().size() > 1000; }));
    // While the reply pours in, the dialog still follows its user.
    MoveWindow(dialog, 30, 40, 500, 400, TRUE);
    RECT client{};
    GetClientRect(dialog, &client);
    RECT field{};
    ASSERT_TRUE(PumpUntil([&] {
        GetWindowRect(GetDlgItem(dialog, IDC_REPLY), &field);
        return field.right - field.left == client.right;
    }));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_FINGER_GO); }, std::chrono::seconds(120)));
    EXPECT_EQ(Status(), "Connection closed.");
    const std::string reply = Reply();
    const std::string note = "*** Reply cut here";
    ASSERT_NE(reply.find(note), std::string::npos);
    EXPECT_EQ(reply.find_first_not_of('F'), shell::kReplyLimit) << "the limit, then the note";
    EXPECT_LT(reply.size(), shell::kReplyLimit + 200);
    ASSERT_TRUE(server.WaitFinished(1));
    EXPECT_LT(sent.load(), std::size_t{100} << 20) << "the client stopped taking the flood";
}

TEST_F(Finger, KeepsItsQueryAndPlaceAndLaysItselfOut) {
    OpenFinger();
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 450);
    EXPECT_EQ(r.bottom - r.top, 300);
    EXPECT_EQ(Text(dialog, IDC_FINGER_QUERY), shell::kDefaultHostname);
    EXPECT_EQ(Status(), "Ready");
    RECT client{};
    GetClientRect(dialog, &client);
    const int w = client.right, h = client.bottom;
    struct Place {
        int id, x, y, width, height;
    };
    for (const Place p : {Place{IDC_FINGER_QUERY, 116, 10, w - 128, 22}, Place{IDC_FINGER_GO, 9, 41, w - 18, 25},
                          Place{IDC_REPLY, 0, 75, w, h - 95}, Place{IDC_STATUS, 0, h - 18, w, 18}}) {
        SCOPED_TRACE(p.id);
        const QWidget* c = Widget(dialog, p.id);
        EXPECT_EQ(c->geometry(), QRect(p.x, p.y, p.width, p.height));
    }
    TypeText(dialog, IDC_FINGER_QUERY, "carol@example.org");
    MoveWindow(dialog, 60, 70, 520, 330, TRUE);
    Close();
    EXPECT_EQ(Ini("Finger", "Hostname"), "carol@example.org");
    EXPECT_EQ(Ini("Finger", "String"), "");
    EXPECT_EQ(Ini("Finger", "Port"), "0");
    EXPECT_EQ(Ini("Finger", "Width"), "520");
    OpenFinger();
    EXPECT_EQ(Text(dialog, IDC_FINGER_QUERY), "carol@example.org");
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 60);
    EXPECT_EQ(r.bottom - r.top, 330);
}

// Text pasted with line breaks into the query field is saved as one line: it
// cannot add a section or a key to the settings file.
TEST_F(Finger, PastedLineBreaksNeverReachTheSettingsAsLines) {
    OpenFinger();
    QGuiApplication::clipboard()->setText(QStringLiteral("evil\n[Tavrix]\r\nLeft=9999"));
    QWidget* field = Widget(dialog, IDC_FINGER_QUERY);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    Close();
    // The one-line field keeps the first line of the paste.
    EXPECT_EQ(Ini("Finger", "Hostname"), "evil");
    EXPECT_EQ(Ini("Tavrix", "Left"), "(missing)");
}

// A settings file that exists but cannot be read is not written over when
// the dialog closes, and the user is told.
TEST_F(Finger, AnUnreadableSettingsFileIsLeftAloneAndTheUserTold) {
    const std::string before = "[Tavrix]\nLeft=10\n[Ping]\nPort=9\n";
    WriteFile(SettingsFile(), before);
    OpenFinger();
    platform::testing::ClearMessageBoxes();
    ::chmod(SettingsFile().c_str(), 0200);
    {
        const FilePermissionsHold hold;
        Close();
    }
    ::chmod(SettingsFile().c_str(), 0600);
    EXPECT_EQ(ReadFile(SettingsFile()), before);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "The settings were not saved: " + SettingsFile() + " could not be read, so it was left as it was.");
    EXPECT_EQ(boxes[0].owner, dialog);
}
