// SPDX-License-Identifier: GPL-3.0-or-later
// The Scanner against real listeners inside namespaces of its own (where the
// low ports and whole /24 sweeps of 127.3.4.0 are the test's alone), and
// scripted servers on loopback addresses of its own (127.51.x.y, and fd51::x
// in a namespace).
#include "platform/sockets.h"
#include "ports/scanner.h"
#include "tests/support/address_order.h"
#include "tests/support/port_peers.h"
#include "tests/ports/port_test.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

class Scanner : public PortTest {
protected:
    HWND OpenScanner() { return Open(IDD_SCANNER, ports::ScannerProc); }
    void Scan(const std::string& target, const std::string& first, const std::string& last = "") {
        TypeText(dialog, IDC_SCAN_TARGET, target);
        TypeText(dialog, IDC_SCAN_FIRST_PORT, first);
        TypeText(dialog, IDC_SCAN_LAST_PORT, last);
        Click(dialog, IDC_SCAN_GO);
    }
    bool Idle() const { return Enabled(dialog, IDC_SCAN_GO) && !Enabled(dialog, IDC_SCAN_CANCEL); }
    bool Finished(std::chrono::milliseconds timeout = 30s) const {
        return PumpUntil([&] { return Status() == ports::kScanComplete && Idle(); }, timeout);
    }
    // The result lines of a finished scan: the open ports, an empty line, the hint.
    static std::vector<std::string> Results(std::vector<std::string> open) {
        open.push_back("");
        open.push_back(shell::kCopyHint);
        return open;
    }
};

// A listener that lets each connection go as soon as the scanner drops it.
ScriptedServer OpenPort(const std::string& address, std::uint16_t port) {
    return ScriptedServer(address, port, [](Peer& peer) { peer.ReadUntilClosed(); });
}

// An nftables rule in the current namespace that drops what matches `match`.
int Drop(const std::string& match) {
    return Sh("nft add table ip scan && nft add chain ip scan in '{ type filter hook input priority 0; }' && "
              "nft add rule ip scan in " + match + " drop");
}

}  // namespace

// On real periods: a port that listens gives its line, a refused one its
// reason in the status line and nothing in the list.
TEST_F(Scanner, HostRangeListsTheOpenPortsWithTheirServiceNames) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    ScriptedServer unnamed = OpenPort("127.51.0.1", 24);
    ScriptedServer smtp = OpenPort("127.51.0.1", 25);
    ASSERT_TRUE(unnamed.Listening() && smtp.Listening());
    OpenScanner();
    EXPECT_EQ(Text(dialog, IDC_SCAN_PORT_LABEL), "Port Range:");
    Scan("127.51.0.1", "23", "26");
    EXPECT_FALSE(Enabled(dialog, IDC_SCAN_GO));
    EXPECT_TRUE(Enabled(dialog, IDC_SCAN_CANCEL));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Lines(IDC_RESULTS), Results({"127.51.0.1 : Connect on Port 24\t-->\t",
                                           "127.51.0.1 : Connect on Port 25\t-->\tsmtp"}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Scanning port 23", "Connection refused.", "Scanning port 24",
                                                    "Scanning port 25", "Scanning port 26", "Connection refused.",
                                                    "Scan complete."}));
    EXPECT_TRUE(unnamed.WaitFinished(1) && smtp.WaitFinished(1));
    EXPECT_EQ(smtp.Received(), std::vector<std::string>{""}) << "nothing is sent to an open port";

    // A double click copies every line but the hint.
    DoubleClickList(dialog, IDC_RESULTS);
    EXPECT_EQ(Clipboard(), "127.51.0.1 : Connect on Port 24\t-->\t\r\n127.51.0.1 : Connect on Port 25\t-->\tsmtp\r\n\r\n");

    // A last port below the first: no attempt, and the end all the same.
    log.Clear();
    Scan("127.51.0.1", "25", "24");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Lines(IDC_RESULTS), Results({}));
    EXPECT_EQ(Statuses(), std::vector<std::string>{"Scan complete."});

    // The target comes back at the next opening; the ports do not.
    Close();
    EXPECT_EQ(Ini("Scanner", "Hostname"), "127.51.0.1");
    EXPECT_EQ(Ini("Scanner", "Port"), "0");
    OpenScanner();
    EXPECT_EQ(Text(dialog, IDC_SCAN_TARGET), "127.51.0.1");
    EXPECT_EQ(Text(dialog, IDC_SCAN_FIRST_PORT), "");
}

// A port whose handshakes are dropped really times out; the next attempt
// follows, and an FD_CONNECT of a socket other than the one in flight is not
// taken for its answer.
TEST_F(Scanner, UnansweredAttemptTimesOutAndLateAnswersAreIgnored) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    ASSERT_EQ(0, Drop("ip daddr 127.51.1.1 tcp dport 5102"));
    ScriptedServer before = OpenPort("127.51.1.1", 5101);
    ScriptedServer after = OpenPort("127.51.1.1", 5103);
    ASSERT_TRUE(before.Listening() && after.Listening());
    // A socket that is gone: what a given-up attempt's late event carries.
    const SOCKET gone = socket(AF_INET, SOCK_STREAM, 0);
    closesocket(gone);

    OpenScanner();
    Scan("127.51.1.1", "5101", "5103");
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Scanning port 5102"; }));
    PostMessageA(dialog, WM_SOCKETEVENT, gone, WSAMAKESELECTREPLY(FD_CONNECT, 0));
    PumpFor(200ms);
    EXPECT_EQ(Status(), "Scanning port 5102") << "the late answer neither counts nor moves on";
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Lines(IDC_RESULTS), Results({"127.51.1.1 : Connect on Port 5101\t-->\t",
                                           "127.51.1.1 : Connect on Port 5103\t-->\t"}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Scanning port 5101", "Scanning port 5102", "Scanning port 5103",
                                                    "Scan complete."}));

    // Cancel while an attempt is in flight: nothing more is tried.
    log.Clear();
    Scan("127.51.1.1", "5102", "5103");
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Scanning port 5102"; }));
    Click(dialog, IDC_SCAN_CANCEL);
    EXPECT_EQ(Status(), "Operation cancelled!");
    EXPECT_TRUE(Idle());
    PumpFor(1500ms);
    EXPECT_EQ(Status(), "Operation cancelled!");
    EXPECT_EQ(after.Received().size(), 1u) << "port 5103 is not tried after Cancel";
    EXPECT_EQ(Lines(IDC_RESULTS), std::vector<std::string>{});
}

// A whole /24, with the timers' periods scaled down: every address in turn,
// the listening hosts listed in order, one that never answers given up.
TEST_F(Scanner, DomainSweepTriesEveryAddressOfTheSubnet) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    ASSERT_EQ(0, Drop("ip daddr 127.3.4.99 tcp dport 5201"));
    ScriptedServer seven = OpenPort("127.3.4.7", 5201);
    ScriptedServer twoHundred = OpenPort("127.3.4.200", 5201);
    ScriptedServer otherPort = OpenPort("127.3.4.8", 5202);
    ASSERT_TRUE(seven.Listening() && twoHundred.Listening() && otherPort.Listening());
    platform::testing::SetTimerScale(0.01);
    OpenScanner();
    Click(dialog, IDC_SCAN_DOMAIN_MODE);
    EXPECT_EQ(Text(dialog, IDC_SCAN_PORT_LABEL), "Select Port:");
    // The last port is not read in this mode, not even to be refused.
    Scan("127.3.4.*", "5201", "99999");
    ASSERT_TRUE(Finished(60s));
    EXPECT_EQ(Lines(IDC_RESULTS), Results({"127.3.4.7 : Connect on Port 5201\t-->\t",
                                           "127.3.4.200 : Connect on Port 5201\t-->\t"}));
    std::vector<std::string> scanning;
    for (const std::string& s : Statuses())
        if (s.rfind("Scanning ", 0) == 0) scanning.push_back(s);
    ASSERT_EQ(scanning.size(), 255u);
    for (int host = 1; host <= 255; ++host) EXPECT_EQ(scanning[host - 1], "Scanning 127.3.4." + std::to_string(host));
    EXPECT_EQ(otherPort.Received().size(), 0u);

    // Back to Host: the label follows; the sweep's mode is not kept.
    Click(dialog, IDC_SCAN_HOST_MODE);
    EXPECT_EQ(Text(dialog, IDC_SCAN_PORT_LABEL), "Port Range:");
}

// Patterns: without '*' the scan does not start and Cancel is the way back;
// a prefix longer than its buffer is cut, and an address that does not
// convert ends each attempt with its reason while the sweep goes on.
TEST_F(Scanner, DomainPatternsThatAreNoSubnet) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    platform::testing::SetTimerScale(0.01);
    OpenScanner();
    Click(dialog, IDC_SCAN_DOMAIN_MODE);
    platform::testing::ClearMessageBoxes();
    Scan("127.3.4.", "5201");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Address should be of the form 24.92.11.*"});
    EXPECT_FALSE(Enabled(dialog, IDC_SCAN_GO));
    EXPECT_TRUE(Enabled(dialog, IDC_SCAN_CANCEL));
    PumpFor(100ms);
    EXPECT_EQ(Status(), "Ready") << "nothing was started";
    Click(dialog, IDC_SCAN_CANCEL);
    EXPECT_EQ(Status(), "Operation cancelled!");
    EXPECT_TRUE(Idle());

    // A subnet is an IPv4 one: an IPv6 prefix composes no address.
    log.Clear();
    Scan("fd51::*", "5201");
    ASSERT_TRUE(Finished(60s));
    EXPECT_EQ(Lines(IDC_RESULTS), Results({}));
    ASSERT_GE(Statuses().size(), 2u);
    EXPECT_EQ(Statuses()[0], "Scanning fd51::1");
    EXPECT_EQ(Statuses()[1], "fd51::1 is not an IP address.");

    const std::string prefix = std::string(60, '1') + "." + std::string(30, '2');
    const std::string kept = prefix.substr(0, ports::kScanPrefixMax);
    log.Clear();
    Scan(prefix + "*", "5201");
    ASSERT_TRUE(Finished(60s));
    EXPECT_EQ(Lines(IDC_RESULTS), Results({}));
    const auto statuses = Statuses();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Scanning " + kept + "1");
    EXPECT_EQ(statuses[1], kept + "1 is not an IP address.");
    EXPECT_EQ(statuses[statuses.size() - 2], kept + "255 is not an IP address.");
}

// The composition itself, as a fuzzer would call it.
TEST(ScannerText, PrefixesAndAddressesKeepTheirBuffers) {
    struct Case {
        std::string pattern;
        std::optional<std::string> prefix;
    };
    const Case cases[] = {
        {"24.92.11.*", "24.92.11."},
        {"10.0.*.*", "10.0."},
        {"*", ""},
        {"10.0.0.5", std::nullopt},
        {std::string(100, '9') + "*", std::string(71, '9')},
        // A cut never splits a character: "é" takes two bytes, "€" three.
        {std::string(70, '1') + "\xc3\xa9*", std::string(70, '1')},
        {std::string(69, '1') + "\xe2\x82\xac*", std::string(69, '1')},
        // Bytes that make no character are each a character of their own, as
        // in every cut of the program: stray continuation bytes stay up to
        // the limit, and so does a lead byte whose character never ends.
        {std::string(69, '1') + "\x80\x80\x80*", std::string(69, '1') + "\x80\x80"},
        {std::string(70, '1') + "\xe2\x82*", std::string(70, '1') + "\xe2"},
        {std::string(70, '1') + "\xc3\xa9\x80*", std::string(70, '1')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ports::DomainPrefix(c.pattern), c.prefix);
    }
    EXPECT_EQ(ports::DomainAddress("24.92.11.", 7), "24.92.11.7");
    EXPECT_EQ(ports::DomainAddress("24.92.11.", 255), "24.92.11.255");
    EXPECT_EQ(ports::DomainAddress(std::string(300, '1'), 255).size(), ports::kScanPrefixMax + 3);
    EXPECT_EQ(ports::ScanResultLine("a.test", 25, "smtp"), "a.test : Connect on Port 25\t-->\tsmtp");
    EXPECT_EQ(ports::ScanResultLine("a.test", 0, nullptr), "a.test : Connect on Port 0\t-->\t");
}

// A name from the hosts file is shown as typed; one that is nowhere ends the
// scan with its reason, and Cancel stays enabled as it always did.
TEST_F(Scanner, HostNamesAreLookedUpAndShownAsTyped) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.51.2.1 target.scan.test\n";
    TAVRIX_IN_NETNS(net);
    ScriptedServer server = OpenPort("127.51.2.1", 5301);
    ASSERT_TRUE(server.Listening());
    OpenScanner();
    Scan("target.scan.test", "5301", "5301");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Lines(IDC_RESULTS), Results({"target.scan.test : Connect on Port 5301\t-->\t"}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Looking up host...", "Scanning port 5301", "Scan complete."}));

    log.Clear();
    Scan("nowhere.scan.test", "5301", "5301");
    ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_SCAN_GO); }));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Looking up host...", "Host not found."}));
    EXPECT_TRUE(Enabled(dialog, IDC_SCAN_CANCEL));
    EXPECT_EQ(Lines(IDC_RESULTS), std::vector<std::string>{});
}

// A host with an IPv6 and an IPv4 address: each port is asked at the first
// address (in the resolver's order) and then at the next, a silent one giving
// way at its time-out as a refusing one does at once. An open port is listed
// under the name as typed, and the status says which address answered; a
// port closed at both shows the refusal.
TEST_F(Scanner, EachPortIsTriedAtEachAddressOfTheHost) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.51.3.1 two.scan.test\nfd51::3 two.scan.test\n";
    net.setUp = [](const std::string& ns) {
        ASSERT_EQ(0, Sh("ip -n " + ns + " -6 addr add fd51::3/128 dev lo nodad"));
    };
    TAVRIX_IN_NETNS(net);
    const std::vector<std::string> order = ResolverOrder("two.scan.test");
    ASSERT_EQ(order.size(), 2u);
    const std::string& first = order[0];
    const std::string& second = order[1];
    SCOPED_TRACE("the resolver's order: " + first + ", " + second);
    ASSERT_EQ(0, Sh(std::string("nft add table inet scan && ") +
                    "nft add chain inet scan in '{ type filter hook input priority 0; }' && nft add rule inet scan in " +
                    (first.find(':') != std::string::npos ? "ip6" : "ip") + " daddr " + first + " drop"));
    ScriptedServer open = OpenPort(second, 5401);
    ASSERT_TRUE(open.Listening());
    platform::testing::SetTimerScale(0.1);
    OpenScanner();
    Scan("two.scan.test", "5400", "5401");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Lines(IDC_RESULTS), Results({"two.scan.test : Connect on Port 5401\t-->\t"}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Looking up host...", "Scanning port 5400", "Connection refused.",
                                                    "Scanning port 5401", "Connected to " + second + ".",
                                                    "Scan complete."}));
}

// Cancel while the name is being looked up: the answer that comes later
// starts nothing behind the user's back.
TEST_F(Scanner, AnswerToACancelledLookupStartsNothing) {
    NamespaceSetup net;
    net.nsswitch = "hosts: files dns\n";
    net.resolv = "nameserver 127.51.3.53\noptions timeout:5 attempts:1\n";
    TAVRIX_IN_NETNS(net);
    HeldDnsServer dns("127.51.3.53", "127.51.3.1");
    ASSERT_TRUE(dns.Listening());
    ScriptedServer server = OpenPort("127.51.3.1", 5301);
    ASSERT_TRUE(server.Listening());
    OpenScanner();
    Scan("slow.scan.test", "5301", "5301");
    ASSERT_TRUE(PumpUntil([&] { return dns.Queries() > 0; }));
    EXPECT_EQ(Status(), "Looking up host...");
    Click(dialog, IDC_SCAN_CANCEL);
    dns.Release();
    PumpFor(2500ms);
    EXPECT_EQ(Status(), "Operation cancelled!");
    EXPECT_TRUE(Idle());
    EXPECT_EQ(server.Received().size(), 0u) << "no attempt after Cancel";

    // The same answer, not cancelled, starts the scan.
    Scan("slow.scan.test", "5301", "5301");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Lines(IDC_RESULTS), Results({"slow.scan.test : Connect on Port 5301\t-->\t"}));
}

// Ports past 65535 are refused with a clear text, at the start and when the
// last port is changed during a scan, rather than scanned cut to 16 bits.
TEST_F(Scanner, PortsBeyond65535AreRefused) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    ScriptedServer wrapped = OpenPort("127.51.4.1", 4464);  // 70000 cut to 16 bits
    ASSERT_TRUE(wrapped.Listening());
    OpenScanner();
    struct Case {
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{"70000", "70001"}, Case{"4464", "70000"}, Case{"4294967296", "1"},
                          Case{"99999999999999999999", "5"}}) {
        SCOPED_TRACE(std::string(c.first) + " to " + c.last);
        Scan("127.51.4.1", c.first, c.last);
        EXPECT_EQ(Status(), "Port must be a number from 0 to 65535.");
        EXPECT_TRUE(Idle());
    }
    // The last port read during the scan.
    Scan("127.51.4.1", "4463", "4465");
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Scanning port 4463"; }));
    TypeText(dialog, IDC_SCAN_LAST_PORT, "70000");
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(Status(), "Port must be a number from 0 to 65535.");
    EXPECT_EQ(wrapped.Received().size(), 0u);
}

// Servers that misbehave once they have accepted: one resets, one never
// speaks, one sends garbage, one floods. Each is an open port like any other,
// none holds the scan, and the window answers a click meanwhile.
TEST_F(Scanner, PeersThatResetOrNeverSpeakAreOpenPortsAndTheScanGoesOn) {
    std::atomic<std::uint64_t> sent{0};
    ScriptedServer resets("127.51.3.1", 31, hostile::ResetsAfter(""));
    ScriptedServer silent("127.51.3.1", 32, hostile::NeverSpeaks());
    ScriptedServer garbage("127.51.3.1", 33, hostile::Answers("\x1B[2J\xFF\xFE\x80\x7F|\r|\x01\x02"));
    ScriptedServer floods("127.51.3.1", 35, hostile::Floods(std::string(65536, 'S'), 5s, sent));
    ASSERT_TRUE(resets.Listening() && silent.Listening() && garbage.Listening() && floods.Listening());
    OpenScanner();
    ClickProbe probe;
    Scan("127.51.3.1", "31", "35");
    EXPECT_TRUE(probe.ClickIsTaken()) << "the click waited";
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Lines(IDC_RESULTS), Results({"127.51.3.1 : Connect on Port 31\t-->\t",
                                           "127.51.3.1 : Connect on Port 32\t-->\t",
                                           "127.51.3.1 : Connect on Port 33\t-->\t",
                                           "127.51.3.1 : Connect on Port 35\t-->\t"}));
    // The scanner let each connection go: the silent server sees its close.
    EXPECT_TRUE(silent.WaitFinished(1));
    EXPECT_TRUE(floods.WaitFinished(1));
}
