// SPDX-License-Identifier: GPL-3.0-or-later
// The Port Listener against real clients, each test inside a namespace of
// its own: the listener binds every local address, so a fixed port there is
// the test's alone. Clients come from loopback addresses of their own
// (127.52.x.y).
#include <QTimer>

#include <future>
#include <regex>

#include "platform/sockets.h"
#include "ports/listener.h"
#include "tests/support/port_peers.h"
#include "tests/ports/port_test.h"
#include "tests/support/netns.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

class Listener : public PortTest {
protected:
    HWND OpenListener() { return Open(IDD_LISTENER, ports::ListenerProc); }
    void Listen(const std::string& port, bool udp = false) {
        TypeText(dialog, IDC_LISTEN_PORT, port);
        Click(dialog, udp ? IDC_LISTEN_UDP : IDC_LISTEN_TCP);
        Click(dialog, IDC_LISTEN_GO);
    }
    bool Listening() const { return !Enabled(dialog, IDC_LISTEN_GO) && Enabled(dialog, IDC_LISTEN_STOP); }
    bool Stopped() const { return Enabled(dialog, IDC_LISTEN_GO) && !Enabled(dialog, IDC_LISTEN_STOP); }
    std::vector<std::string> Log() const { return Lines(IDC_LISTEN_LOG); }
    // Every line logged since the dialog opened, the dropped ones included.
    // Reads the first line only: tests poll it over a log of thousands.
    std::size_t Logged() const {
        static const std::regex dropped(R"(\((\d+) earlier lines dropped: the log keeps the newest ones\))");
        const std::size_t size = LogSize();
        const std::string first = size ? Line(IDC_LISTEN_LOG, 0) : std::string();
        std::smatch m;
        if (!size || !std::regex_match(first, m, dropped)) return size;
        return std::stoul(m[1]) + size - 1;
    }
    std::size_t LogSize() const {
        return static_cast<std::size_t>(SendDlgItemMessageA(dialog, IDC_LISTEN_LOG, LB_GETCOUNT, 0, 0));
    }
    // A client connects from `from` on a thread of its own while the loop
    // runs, and tells how its connection went.
    ConnectOutcome ConnectFrom(const std::string& from, std::uint16_t port) {
        auto outcome = std::async(std::launch::async, [=] { return ConnectAndWatch("127.0.0.1", port, from); });
        PumpUntil([&] { return outcome.wait_for(0s) == std::future_status::ready; });
        return outcome.get();
    }
};

}  // namespace

TEST_F(Listener, TcpConnectionsAreLoggedAndClosedAtOnce) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenListener();
    EXPECT_EQ(Text(dialog, IDC_LISTEN_PORT), "3") << "at first start";
    EXPECT_TRUE(Stopped());
    Listen("5401");
    ASSERT_TRUE(Listening());
    EXPECT_EQ(ConnectFrom("127.52.0.1", 5401), ConnectOutcome::ClosedByPeer);
    EXPECT_EQ(ConnectFrom("127.52.0.2", 5401), ConnectOutcome::ClosedByPeer);
    EXPECT_EQ(Log(), (std::vector<std::string>{"TCP connection from: 127.52.0.1", "TCP connection from: 127.52.0.2"}));

    // Stop closes the port; Listen opens it again, although the connections
    // just closed from here still linger on it.
    Click(dialog, IDC_LISTEN_STOP);
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(ConnectAndWatch("127.0.0.1", 5401), ConnectOutcome::Refused);
    Click(dialog, IDC_LISTEN_GO);
    ASSERT_TRUE(Listening()) << (platform::testing::MessageBoxes().empty() ? "" : platform::testing::MessageBoxes()[0].text);
    EXPECT_EQ(ConnectFrom("127.52.0.3", 5401), ConnectOutcome::ClosedByPeer);
    EXPECT_EQ(Log().back(), "TCP connection from: 127.52.0.3");

    // The port comes back at the next opening; the protocol is TCP again.
    Click(dialog, IDC_LISTEN_STOP);
    Click(dialog, IDC_LISTEN_UDP);
    Close();
    EXPECT_EQ(Ini("Listener", "Port"), "5401");
    EXPECT_EQ(Ini("Listener", "Hostname"), "");
    OpenListener();
    EXPECT_EQ(Text(dialog, IDC_LISTEN_PORT), "5401");
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_LISTEN_TCP, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_LISTEN_UDP, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(Log(), std::vector<std::string>{});
}

// Each datagram on one line: its text up to a NUL, control bytes escaped,
// and the first 99 bytes of a longer one with a mark that it was cut.
TEST_F(Listener, DatagramsShowTheirTextOnOneLine) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenListener();
    Listen("5402", true);
    ASSERT_TRUE(Listening());
    const std::string cut = " [cut: longer than 99 bytes]";
    struct Case {
        std::string data;
        std::string shown;
    };
    const Case cases[] = {
        {"hello", "hello"},
        {std::string("ab\0cd", 5), "ab"},
        {"one\r\ntwo\tthree\x7f\x1b", R"(one\r\ntwo\tthree\x7f\x1b)"},
        {"gr\xc3\xbc\xc3\x9f dich", "gr\xc3\xbc\xc3\x9f dich"},
        // A backslash is escaped too, so that the two characters \ n never
        // read as a line feed.
        {"a\\nb\nc\\", R"(a\\nb\nc\\)"},
        // Characters that turn the direction of the text after them.
        {"abc\xe2\x80\xae" "cba \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa7\xe2\x81\xa8",
         R"(abc\u202ecba \u2066x\u2069 \u202a\u202b\u202c\u202d\u2067\u2068)"},
        {std::string(99, 'x'), std::string(99, 'x')},
        {std::string(100, 'y'), std::string(99, 'y') + cut},
        {std::string(65000, 'z'), std::string(99, 'z') + cut},
        // Cut at 99 bytes between the two bytes of a character: the line ends
        // before it, not with half of it.
        {std::string(98, 'u') + "\xc3\xbc\xc3\xbc", std::string(98, 'u') + cut},
        {std::string(97, 'u') + "\xe2\x82\xac!", std::string(97, 'u') + cut},
        {std::string(97, 'u') + "\xc3\xbc!", std::string(97, 'u') + "\xc3\xbc" + cut},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::size_t before = LogSize();
        ASSERT_TRUE(SendDatagram("127.0.0.1", 5402, c.data, "127.52.1.5"));
        ASSERT_TRUE(PumpUntil([&] { return LogSize() == before + 1; }));
        EXPECT_EQ(Log().back(), "UDP data from: 127.52.1.5 -- " + c.shown);
    }
    // A TCP client finds no listener on a UDP port.
    EXPECT_EQ(ConnectAndWatch("127.0.0.1", 5402), ConnectOutcome::Refused);
}

TEST_F(Listener, PortThatCannotBeOpenedShowsWhyAndStaysStopped) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    PortHolder tcp("0.0.0.0", 5403, false);
    PortHolder udp("0.0.0.0", 5404, true);
    ASSERT_TRUE(tcp.Holding() && udp.Holding());
    OpenListener();
    struct Case {
        const char* port;
        bool udp;
        const char* box;
    };
    const Case cases[] = {
        {"5403", false, "Error: Specified address is already in use."},
        {"5404", true, "Error: Specified address is already in use."},
        // Cut to 16 bits it would open port 4464, which nobody typed.
        {"70000", false, "Error: Port must be a number from 0 to 65535."},
        {"99999999999999999999", true, "Error: Port must be a number from 0 to 65535."},
        // Read as 0 (or as a part of them), these would open a port the
        // system chooses, or one nobody typed.
        {"65536", false, "Error: Port must be a number from 0 to 65535."},
        {"7007x", false, "Error: Port must be a number from 0 to 65535."},
        {"-1", false, "Error: Port must be a number from 0 to 65535."},
        {"0x10", true, "Error: Port must be a number from 0 to 65535."},
        {"+5", false, "Error: Port must be a number from 0 to 65535."},
        {"1e3", true, "Error: Port must be a number from 0 to 65535."},
        {"\xd9\xa5\xd9\xa0", false, "Error: Port must be a number from 0 to 65535."},  // Arabic-Indic 50
        {"   ", false, "Error: Port must be a number from 0 to 65535."},
        {"70 07", true, "Error: Port must be a number from 0 to 65535."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        platform::testing::ClearMessageBoxes();
        Listen(c.port, c.udp);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
        EXPECT_TRUE(Stopped());
    }
    EXPECT_EQ(ConnectAndWatch("127.0.0.1", 4464), ConnectOutcome::Refused);
    EXPECT_EQ(ConnectAndWatch("127.0.0.1", 7007), ConnectOutcome::Refused);
    EXPECT_EQ(Log(), std::vector<std::string>{}) << "no port was opened";
}

// Port 0, or an empty field, lets the system choose the port; the log says
// which, and that is the port that listens. Blanks around a number are
// taken as the number.
// One port takes both families: an IPv6 peer is shown in its text, an IPv4
// one dotted as ever (never as an IPv4 address mapped into IPv6).
TEST_F(Listener, TakesIpv6PeersOnTheSamePort) {
    NamespaceSetup net;
    net.setUp = [](const std::string& ns) {
        ASSERT_EQ(0, Sh("ip -n " + ns + " -6 addr add fd52::7/128 dev lo nodad"));
    };
    TAVRIX_IN_NETNS(net);
    OpenListener();
    for (const bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "UDP" : "TCP");
        Listen("5409", udp);
        ASSERT_TRUE(Listening()) << (Boxes().empty() ? "" : Boxes()[0]);
        std::size_t before = LogSize();
        if (udp) {
            ASSERT_TRUE(SendDatagram("::1", 5409, "over six", "fd52::7"));
        } else {
            auto outcome = std::async(std::launch::async, [] { return ConnectAndWatch("::1", 5409, "fd52::7"); });
            ASSERT_TRUE(PumpUntil([&] { return outcome.wait_for(0s) == std::future_status::ready; }));
            EXPECT_EQ(outcome.get(), ConnectOutcome::ClosedByPeer);
        }
        ASSERT_TRUE(PumpUntil([&] { return LogSize() > before; }));
        EXPECT_EQ(Log().back(), udp ? "UDP data from: fd52::7 -- over six" : "TCP connection from: fd52::7");
        before = LogSize();
        if (udp) {
            ASSERT_TRUE(SendDatagram("127.0.0.1", 5409, "over four", "127.52.3.1"));
            ASSERT_TRUE(PumpUntil([&] { return LogSize() > before; }));
            EXPECT_EQ(Log().back(), "UDP data from: 127.52.3.1 -- over four");
        } else {
            EXPECT_EQ(ConnectFrom("127.52.3.1", 5409), ConnectOutcome::ClosedByPeer);
            EXPECT_EQ(Log().back(), "TCP connection from: 127.52.3.1");
        }
        Click(dialog, IDC_LISTEN_STOP);
    }
}

TEST_F(Listener, APortTheSystemChoseIsShown) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenListener();
    static const std::regex chosen(R"(Listening on (TCP|UDP) port (\d+), which the system chose\.)");
    for (const auto& [typed, udp] : {std::pair<std::string, bool>{"0", false}, {"", false}, {"0", true}}) {
        SCOPED_TRACE(typed + (udp ? " UDP" : " TCP"));
        Listen(typed, udp);
        ASSERT_TRUE(Listening()) << (Boxes().empty() ? "" : Boxes()[0]);
        std::smatch m;
        const std::string line = Log().back();
        ASSERT_TRUE(std::regex_match(line, m, chosen)) << line;
        EXPECT_EQ(m[1], udp ? "UDP" : "TCP");
        const auto port = static_cast<std::uint16_t>(std::stoul(m[2]));
        EXPECT_NE(port, 0);
        const std::size_t before = LogSize();
        if (udp) {
            ASSERT_TRUE(SendDatagram("127.0.0.1", port, "here", "127.52.2.1"));
            ASSERT_TRUE(PumpUntil([&] { return LogSize() > before; }));
            EXPECT_EQ(Log().back(), "UDP data from: 127.52.2.1 -- here");
        } else {
            EXPECT_EQ(ConnectFrom("127.52.2.1", port), ConnectOutcome::ClosedByPeer);
            EXPECT_EQ(Log().back(), "TCP connection from: 127.52.2.1");
        }
        Click(dialog, IDC_LISTEN_STOP);
    }
    // A port typed is not announced: the user knows it.
    const std::size_t before = LogSize();
    Listen(" 5408 ");
    ASSERT_TRUE(Listening());
    EXPECT_EQ(LogSize(), before);
    EXPECT_EQ(ConnectFrom("127.52.2.2", 5408), ConnectOutcome::ClosedByPeer);
}

// A full log drops its oldest lines and keeps the first line counting them;
// whatever the user reads stays where it is on screen, at the end of the log
// as anywhere else.
TEST_F(Listener, AFullLogKeepsTheViewWhereTheUserLeftIt) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenListener();
    MoveWindow(dialog, 100, 100, 500, 400, TRUE);
    Listen("5409", true);
    ASSERT_TRUE(Listening());
    // Earlier lines, standing in for a long evening of traffic.
    for (int i = 0; i < ports::kListenerLogMax - 5; ++i) {
        const std::string line = "earlier line " + std::to_string(i);
        SendDlgItemMessageA(dialog, IDC_LISTEN_LOG, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(line.c_str()));
    }
    PumpFor(50ms);
    const auto top = [&] { return static_cast<int>(SendDlgItemMessageA(dialog, IDC_LISTEN_LOG, LB_GETTOPINDEX, 0, 0)); };
    const auto topLine = [&] { return Line(IDC_LISTEN_LOG, top()); };
    int sent = 0;
    // A few at a time, so that none is lost in a full receive buffer.
    const auto send = [&](int n) {
        while (n > 0) {
            const int now = std::min(n, 50);
            const std::size_t logged = Logged();
            for (int i = 0; i < now; ++i)
                ASSERT_TRUE(SendDatagram("127.0.0.1", 5409, "d" + std::to_string(sent++), "127.52.3.1"));
            ASSERT_TRUE(PumpUntil([&] { return Logged() == logged + static_cast<std::size_t>(now); }));
            n -= now;
        }
    };

    // Reading in the middle: the same line stays at the top of the view.
    SendDlgItemMessageA(dialog, IDC_LISTEN_LOG, LB_SETTOPINDEX, 2000, 0);
    PumpFor(20ms);
    ASSERT_EQ(topLine(), "earlier line 2000");
    send(10);
    EXPECT_EQ(Log()[0], ports::DroppedLine(ports::kListenerLogDrop));
    EXPECT_EQ(Log()[1], "earlier line " + std::to_string(ports::kListenerLogDrop));
    EXPECT_LE(LogSize(), static_cast<std::size_t>(ports::kListenerLogMax));
    EXPECT_EQ(topLine(), "earlier line 2000");

    // At the end: the same lines stay in view, so the view stays at the end
    // (new lines are added below it, as ever).
    SendDlgItemMessageA(dialog, IDC_LISTEN_LOG, LB_SETTOPINDEX, static_cast<WPARAM>(LogSize() - 1), 0);
    PumpFor(20ms);
    const std::string endTop = topLine();
    send(static_cast<int>(ports::kListenerLogMax - LogSize()) + 1);
    ASSERT_EQ(Log()[0], ports::DroppedLine(2 * ports::kListenerLogDrop));
    EXPECT_EQ(topLine(), endTop);

    // At the top, among the lines that go: the view shows the oldest kept.
    SendDlgItemMessageA(dialog, IDC_LISTEN_LOG, LB_SETTOPINDEX, 0, 0);
    PumpFor(20ms);
    send(static_cast<int>(ports::kListenerLogMax - LogSize()) + 1);
    ASSERT_EQ(Log()[0], ports::DroppedLine(3 * ports::kListenerLogDrop));
    EXPECT_EQ(top(), 0);
    EXPECT_EQ(Log().back(), "UDP data from: 127.52.3.1 -- d" + std::to_string(sent - 1));
}

// With no descriptor left, the connection cannot be taken: a line says so,
// the failed socket is never used, and the connection is taken once
// descriptors are back.
TEST_F(Listener, FailedAcceptIsLoggedAndTheConnectionTakenLater) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own run-time wants descriptors of its own at any call.
    GTEST_SKIP() << "a process without free descriptors cannot run under a sanitizer";
#endif
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenListener();
    Listen("5405");
    ASSERT_TRUE(Listening());
    PreparedClient client;
    // Painting may start threads of the window system, each wanting
    // descriptors: nothing is painted while the limit is down.
    ShowWindow(dialog, SW_HIDE);
    {
        DescriptorLimit limit;
        ASSERT_TRUE(client.Connect("127.0.0.1", 5405));
        ASSERT_TRUE(PumpUntil([&] { return LogSize() > 0; }));
        EXPECT_EQ(Log()[0], "TCP connection not accepted: Too many open files.");
    }
    ShowWindow(dialog, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Log().back() == "TCP connection from: 127.0.0.1"; }));
    for (std::size_t i = 0; i + 1 < LogSize(); ++i) EXPECT_EQ(Log()[i], "TCP connection not accepted: Too many open files.");
}

// 10,000 connections from a local client: each is logged once, and the log
// keeps its newest lines under one that counts the dropped ones.
TEST_F(Listener, FloodOfConnectionsKeepsTheLogWithinItsCap) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenListener();
    Listen("5406");
    ASSERT_TRUE(Listening());
    constexpr int kConnections = 10000;
    const std::size_t memory = ResidentBytes();
    Flood flood("127.0.0.1", 5406, false, kConnections);
    ASSERT_TRUE(PumpUntil([&] { return flood.Finished() && Logged() == kConnections; }, 120s))
        << Logged() << " of " << flood.Sent();
    const auto lines = Log();
    EXPECT_EQ(lines[0], ports::DroppedLine(kConnections - lines.size() + 1));
    EXPECT_LE(lines.size(), static_cast<std::size_t>(ports::kListenerLogMax));
    for (std::size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].rfind("TCP connection from: 127.", 0), 0u) << lines[i];
    EXPECT_TRUE(ResidentGrowthWithin(memory, 64u << 20)) << ResidentBytes() << "memory grew with the connections";
}

// Datagrams that keep coming faster than they can be shown, garbage among
// them: the window still
// has its turns, so a click on Stop (queued with the window system's own
// events) is taken while the flood goes on, within one turn of events.
TEST_F(Listener, WindowStaysResponsiveDuringADatagramFlood) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    OpenListener();
    Listen("5407", true);
    ASSERT_TRUE(Listening());
    const std::size_t memory = ResidentBytes();
    Flood flood("127.0.0.1", 5407, true, std::numeric_limits<int>::max());
    ASSERT_TRUE(RunProgramLoopUntil(dialog, [&] { return LogSize() > 100; }, 15s));
    const std::size_t before = Logged();
    QTimer::singleShot(0, [this] { Click(dialog, IDC_LISTEN_STOP); });
    EXPECT_TRUE(RunProgramLoopUntil(dialog, [&] { return Stopped(); }, 15s));
    EXPECT_LE(Logged() - before, static_cast<std::size_t>(ports::kEventsPerTurn));
    EXPECT_FALSE(flood.Finished());
    const std::size_t shown = LogSize();
    EXPECT_LE(shown, static_cast<std::size_t>(ports::kListenerLogMax));
    PumpFor(100ms);
    EXPECT_EQ(LogSize(), shown) << "nothing is logged after Stop";
    EXPECT_TRUE(ResidentGrowthWithin(memory, 64u << 20)) << ResidentBytes() << "memory grew with the datagrams";
    // Garbage among them: each still one line of its own, within its bound.
    for (const std::string& line : Log()) {
        if (line.rfind("(", 0) == 0) continue;
        ASSERT_EQ(line.rfind("UDP data from: 127.", 0), 0u) << line;
        ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        ASSERT_LE(line.size(), 200u) << line;
    }
}

TEST(ListenerText, LinesAreMadeAsShown) {
    EXPECT_EQ(ports::ConnectionLine("10.0.0.5"), "TCP connection from: 10.0.0.5");
    EXPECT_EQ(ports::DatagramLine("10.0.0.5", "hello", false), "UDP data from: 10.0.0.5 -- hello");
    EXPECT_EQ(ports::DatagramLine("10.0.0.5", std::string("a\\\x01\x1f\0x", 6), true),
              R"(UDP data from: 10.0.0.5 -- a\\\x01\x1f [cut: longer than 99 bytes])");
    // Cut between two characters, the last one whole: nothing more goes.
    EXPECT_EQ(ports::DatagramLine("10.0.0.5", "ab\xc3\xbc", true), "UDP data from: 10.0.0.5 -- ab\xc3\xbc [cut: longer than 99 bytes]");
    EXPECT_EQ(ports::DatagramLine("10.0.0.5", "ab\xf0\x9f\x98", true), "UDP data from: 10.0.0.5 -- ab [cut: longer than 99 bytes]");
    // Not cut: the bytes are the sender's own, shown as they came.
    EXPECT_EQ(ports::DatagramLine("10.0.0.5", "ab\xc3", false), "UDP data from: 10.0.0.5 -- ab\xc3");
    EXPECT_EQ(ports::DroppedLine(2500), "(2500 earlier lines dropped: the log keeps the newest ones)");
    EXPECT_EQ(ports::ChosenPortLine(true, 40123), "Listening on UDP port 40123, which the system chose.");
}

TEST(ListenerText, OnlyADecimalPortIsAPort) {
    struct Case {
        const char* typed;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"", 0},          {"0", 0},          {"65535", 65535},  {"007", 7},         {" 80 ", 80},
        {"65536", {}},    {"7007x", {}},     {"-1", {}},        {"0x10", {}},       {"+5", {}},
        {"1e3", {}},      {" ", {}},         {"   ", {}},       {"\t80", {}},       {"8 0", {}},
        {"\xd9\xa5\xd9\xa0", {}},  // Arabic-Indic digits
        {"\xef\xbc\x98\xef\xbc\x90", {}},  // fullwidth digits
        {"99999999999999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ports::ListenPort(c.typed), c.port) << '"' << c.typed << '"';
}
