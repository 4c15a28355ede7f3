// SPDX-License-Identifier: GPL-3.0-or-later
// The tools that connect (Finger, Whois, Raw Connect, Mail Check, Speed Check
// and the Scanner's Host mode) over IPv6 and to names with several addresses,
// against real peers on unique-local addresses of a namespace of the test's
// own, whose name server is dnsmasq: an IPv6 address typed (or, for Whois, a
// server name with an IPv6 address alone) is reached and named in the status
// line; of a name's addresses, each is tried in the resolver's order until one
// connects; when none does, the refusal shows as it always has. A name with
// a hundred addresses is looked up whole and tried to its last.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "clients/finger.h"
#include "clients/mail_check.h"
#include "clients/raw_connect.h"
#include "clients/whois.h"
#include "ports/scanner.h"
#include "shell/query_connection.h"
#include "tests/ports/port_test.h"
#include "tests/support/address_order.h"
#include "tests/support/daemons.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"
#include "throughput/speed_check.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

// The longest text an IPv6 address has (39 characters), on the namespace's
// loopback: the one the tools are asked to reach by address.
constexpr const char* kSix = "fd21:1111:2222:3333:4444:5555:6666:7777";
// A name with an IPv4 and an IPv6 address, both on the loopback.
constexpr const char* kBoth = "both.test";
constexpr const char* kBoth4 = "127.21.6.1";
constexpr const char* kBoth6 = "fd21::6";
// Whois asks its menu's server: the namespace's name server gives that name
// the addresses of each test.
constexpr const char* kWhoisServer = "whois.internic.net";
constexpr std::uint16_t kRawPort = 7021;

// A namespace whose loopback has the test's IPv6 addresses, and whose
// lookups go to the hosts file and then to the name server on 127.0.0.1.
NamespaceSetup Net() {
    NamespaceSetup net;
    net.nsswitch = "hosts: files dns\n";
    net.setUp = [](const std::string& ns) {
        for (const char* address : {kSix, kBoth6})
            ASSERT_EQ(0, Sh("ip -n " + ns + " -6 addr add " + address + "/128 dev lo nodad"));
    };
    return net;
}

std::string Named(const char* format, const std::string& address) {
    std::string text = format;
    text.replace(text.find("%s"), 2, address);
    return text;
}

// The peers of every tool on one address: scripted finger, whois and raw
// servers, dovecot, and xinetd's character generator.
class Peers {
public:
    explicit Peers(const std::string& address)
        : finger_(address, 79,
                  [](Peer& peer) {
                      if (!peer.ReadUntil("\r\n")) return;
                      peer.Send("Login: six\n");
                      peer.Close();
                  }),
          whois_(address, 43,
                 [](Peer& peer) {
                     if (!peer.ReadUntil("\r\n")) return;
                     peer.Send("Domain: six.test\n");
                     peer.Close();
                 }),
          raw_(address, kRawPort,
               [](Peer& peer) {
                   peer.Send("220 six ready\r\n");
                   peer.Close();
               }),
          pop3_(address, "six", "pw-six", 2),
          chargen_(XinetdInternal("chargen", "tcp", address, 19), address, 19) {}
    bool Ready() const {
        return finger_.Listening() && whois_.Listening() && raw_.Listening() && pop3_.Ready() && chargen_.Ready();
    }
    std::vector<std::string> FingerReceived() const { return finger_.Received(); }

private:
    ScriptedServer finger_, whois_, raw_;
    Pop3Server pop3_;
    Xinetd chargen_;
};

class Ipv6Connect : public PortTest {
protected:
    // One tool as a user drives it: the host typed (Whois: its server is the
    // menu's), its button pressed, the run over, and what it shows then.
    struct Tool {
        const char* name;
        int templateId;
        DLGPROC proc;
        std::function<void(const std::string& host)> start;
        std::function<bool()> over;
        std::function<void()> finish;  // after `over`: ends a run that goes on by itself
        // What it shows for a run that reached `address`, `host` being what was typed.
        std::function<void(const std::string& host, const std::string& address)> expectReply;
        // The statuses of a run to an address typed (@ stands for it).
        std::vector<std::string> statuses;
    };

    std::vector<Tool> Tools() {
        return {
            {"Finger", IDD_FINGER, clients::FingerProc,
             [&](const std::string& host) {
                 TypeText(dialog, IDC_FINGER_QUERY, "six@" + host);
                 Click(dialog, IDC_FINGER_GO);
             },
             [&] { return Enabled(dialog, IDC_FINGER_GO); }, [] {},
             [&](const std::string&, const std::string&) { EXPECT_EQ(Reply(), "Login: six\n"); },
             {"Looking up host...", "Connecting...", "Connected to @.", "Connected to @. Waiting for reply...",
              "Connection closed."}},
            {"Whois", IDD_WHOIS, clients::WhoisProc,
             [&](const std::string&) {
                 TypeText(dialog, IDC_WHOIS_QUERY, "six.test");
                 Click(dialog, IDC_WHOIS_GO);
             },
             [&] { return Enabled(dialog, IDC_WHOIS_GO); }, [] {},
             [&](const std::string&, const std::string&) { EXPECT_EQ(Reply(), "Domain: six.test\n"); },
             {"Looking up host...", "Connecting...", "Connected to @.", "Connected to @. Waiting for reply...",
              "Connection closed."}},
            {"Raw Connect", IDD_CONNECT, clients::RawConnectProc,
             [&](const std::string& host) {
                 TypeText(dialog, IDC_CONNECT_HOST, host);
                 TypeText(dialog, IDC_CONNECT_PORT, std::to_string(kRawPort));
                 Click(dialog, IDC_CONNECT_GO);
             },
             [&] { return Enabled(dialog, IDC_CONNECT_GO); }, [] {},
             [&](const std::string&, const std::string&) { EXPECT_EQ(Reply(), "220 six ready\n"); },
             {"Looking up host...", "Connecting...", "Connected to @.", "Connected to @. Ready to send data...",
              "Connection closed."}},
            {"Mail Check", IDD_MAILCHECK, clients::MailCheckProc,
             [&](const std::string& host) {
                 TypeText(dialog, IDC_MAIL_SERVER, host);
                 TypeText(dialog, IDC_MAIL_USER, "six");
                 TypeText(dialog, IDC_MAIL_PASSWORD, "pw-six");
                 Click(dialog, IDC_MAIL_CHECK);
             },
             [&] { return Enabled(dialog, IDC_MAIL_CHECK); }, [] {},
             [&](const std::string&, const std::string&) { EXPECT_EQ(Status(), "You have 2 messages."); },
             {"Looking up host...", "Connecting...", "Connected to @.", "Connected to @. Logging in...",
              "You have 2 messages."}},
            {"Speed Check", IDD_SPEED, throughput::SpeedCheckProc,
             [&](const std::string& host) {
                 TypeText(dialog, IDC_SPEED_HOST, host);
                 Click(dialog, IDC_SPEED_START);
             },
             // Measuring until a tick shows a rate, or back to Start.
             [&] { return Enabled(dialog, IDC_SPEED_START) || std::atof(Text(dialog, IDC_SPEED_RATE).c_str()) > 0; },
             [&] {
                 if (Enabled(dialog, IDC_SPEED_STOP)) Click(dialog, IDC_SPEED_STOP);
             },
             [&](const std::string&, const std::string&) {
                 EXPECT_GT(std::atof(Text(dialog, IDC_SPEED_RATE).c_str()), 0) << Text(dialog, IDC_SPEED_RATE);
             },
             {"Looking up host...", "Connecting...", "Connected to @.", "Connection closed."}},
            {"Scanner", IDD_SCANNER, ports::ScannerProc,
             [&](const std::string& host) {
                 TypeText(dialog, IDC_SCAN_TARGET, host);
                 TypeText(dialog, IDC_SCAN_FIRST_PORT, "79");
                 TypeText(dialog, IDC_SCAN_LAST_PORT, "79");
                 Click(dialog, IDC_SCAN_GO);
             },
             [&] { return Enabled(dialog, IDC_SCAN_GO) && !Enabled(dialog, IDC_SCAN_CANCEL); }, [] {},
             // The line shows the target as typed, as it always has.
             [&](const std::string& host, const std::string&) {
                 const std::vector<std::string> lines = {host + " : Connect on Port 79\t-->\tfinger", "",
                                                         shell::kCopyHint};
                 EXPECT_EQ(Lines(IDC_RESULTS), lines);
             },
             {"Scanning port 79", "Connected to @.", "Scan complete."}},
        };
    }

    // Runs `tool` against `host` to its end; false when it did not end.
    bool Run(const Tool& tool, const std::string& host) {
        Open(tool.templateId, tool.proc);
        log.Clear();
        tool.start(host);
        const bool over = PumpUntil(tool.over, std::chrono::seconds(20));
        tool.finish();
        return over;
    }

    static std::vector<std::string> With(std::vector<std::string> statuses, const std::string& address) {
        for (std::string& s : statuses)
            if (const std::size_t at = s.find('@'); at != std::string::npos) s.replace(at, 1, address);
        return statuses;
    }

    void SetUp() override {
        PortTest::SetUp();
        // The Scanner's first attempt and its pause, and the speed tick, in
        // a tenth of their time.
        platform::testing::SetTimerScale(0.1);
    }
};

std::string Unavailable() {
    for (const char* daemon : {"xinetd", "dovecot", "dnsmasq"})
        if (std::string why = DaemonUnavailable(daemon); !why.empty()) return why;
    return "";
}

}  // namespace

// Each tool reaches an IPv6 address typed as such (Whois, which always looks
// its server up, a server name with that address alone), names it in the
// status line, and shows the reply as it would over IPv4.
TEST_F(Ipv6Connect, EachToolReachesAnIpv6AddressAndNamesIt) {
    TAVRIX_IN_NETNS(Net());
    if (const std::string why = Unavailable(); !why.empty()) GTEST_SKIP() << why;
    NameServer dns("127.0.0.1", {{kWhoisServer, kSix}});
    ASSERT_TRUE(dns.Ready());
    Peers peers(kSix);
    ASSERT_TRUE(peers.Ready());
    for (const Tool& tool : Tools()) {
        SCOPED_TRACE(tool.name);
        ASSERT_TRUE(Run(tool, kSix));
        EXPECT_EQ(Statuses(), With(tool.statuses, kSix));
        tool.expectReply(kSix, kSix);
        DestroyWindow(dialog);
    }
    EXPECT_EQ(peers.FingerReceived().front(), "six\r\n");
}

// A name with an IPv4 and an IPv6 address, whose first (in the order the
// resolver gives them here) refuses: each tool goes on to the second,
// connects there and names it.
TEST_F(Ipv6Connect, EachToolTriesTheNextAddressOfANameWhenOneRefuses) {
    TAVRIX_IN_NETNS(Net());
    if (const std::string why = Unavailable(); !why.empty()) GTEST_SKIP() << why;
    NameServer dns("127.0.0.1", {{kBoth, kBoth4}, {kBoth, kBoth6}, {kWhoisServer, kBoth4}, {kWhoisServer, kBoth6}});
    ASSERT_TRUE(dns.Ready());
    const std::vector<std::string> order = ResolverOrder(kBoth);
    ASSERT_EQ(order.size(), 2u);
    ASSERT_EQ(ResolverOrder(kWhoisServer), order);
    const std::string first = order[0], second = order[1];
    SCOPED_TRACE("the resolver's order: " + first + ", " + second);
    Peers peers(second);
    ASSERT_TRUE(peers.Ready());
    for (const Tool& tool : Tools()) {
        SCOPED_TRACE(tool.name);
        ASSERT_TRUE(Run(tool, kBoth));
        const std::vector<std::string> statuses = Statuses();
        std::string all;
        for (const std::string& s : statuses) all += s + " | ";
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), Named(shell::kConnectedTo, second)), statuses.end())
            << all;
        for (const std::string& s : statuses) {
            EXPECT_EQ(s.find(first), std::string::npos) << "the refused address is not named: " << all;
            EXPECT_NE(s, "Connection refused.") << "a refusal with an address left is not shown: " << all;
        }
        tool.expectReply(kBoth, second);
        DestroyWindow(dialog);
    }
}

// A name whose every address refuses: the tool fails as it always has, with
// the refusal, and names no address.
TEST_F(Ipv6Connect, ANameWhoseAddressesAllRefuseShowsTheRefusal) {
    TAVRIX_IN_NETNS(Net());
    if (const std::string why = Unavailable(); !why.empty()) GTEST_SKIP() << why;
    NameServer dns("127.0.0.1", {{kBoth, kBoth4}, {kBoth, kBoth6}, {kWhoisServer, kBoth4}, {kWhoisServer, kBoth6}});
    ASSERT_TRUE(dns.Ready());
    for (const Tool& tool : Tools()) {
        SCOPED_TRACE(tool.name);
        ASSERT_TRUE(Run(tool, kBoth));
        const std::vector<std::string> statuses = Statuses();
        std::string all;
        for (const std::string& s : statuses) all += s + " | ";
        ASSERT_GE(statuses.size(), 2u) << all;
        // The Scanner goes on to its end after the refused port.
        const std::string last = tool.templateId == IDD_SCANNER ? statuses.end()[-2] : statuses.back();
        EXPECT_EQ(last, "Connection refused.") << all;
        for (const std::string& s : statuses) EXPECT_EQ(s.rfind("Connected", 0), std::string::npos) << all;
        DestroyWindow(dialog);
    }
}

// A name with a hundred IPv4 addresses (more than a 1024-byte host entry
// held) is looked up whole; each refusing address gives way to the next, and
// the last one, which listens, is reached and named.
TEST_F(Ipv6Connect, ANameWithAHundredAddressesReachesItsLast) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n";
    for (int i = 1; i <= 100; ++i) net.hosts += "127.21.7." + std::to_string(i) + " many.test\n";
    TAVRIX_IN_NETNS(net);
    const std::vector<std::string> order = ResolverOrder("many.test");
    ASSERT_EQ(order.size(), 100u);
    ScriptedServer last(order.back(), 79, [](Peer& peer) {
        if (!peer.ReadUntil("\r\n")) return;
        peer.Send("Login: many\n");
        peer.Close();
    });
    ASSERT_TRUE(last.Listening());
    const Tool finger = Tools().front();
    ASSERT_TRUE(Run(finger, "many.test"));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Looking up host...", "Connecting...",
                                                    Named(shell::kConnectedTo, order.back()),
                                                    Named(shell::kWaitingForReplyFrom, order.back()),
                                                    "Connection closed."}));
    EXPECT_EQ(Reply(), "Login: many\n");
}
