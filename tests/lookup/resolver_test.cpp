// SPDX-License-Identifier: GPL-3.0-or-later
// The Resolver against the system resolver inside a namespace of its own,
// whose hosts file is the only source of names.
#include <gtest/gtest.h>

#include <QLineEdit>


#include "lookup/resolver.h"
#include "platform/profile.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/silent_resolver.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

NamespaceSetup Hosts() {
    NamespaceSetup net;
    net.hosts =
        "127.0.0.1 localhost loopback.test\n"
        "10.20.0.1 multi.test www.multi.test ftp.multi.test\n"
        "10.20.0.2 multi.test\n"
        "10.20.0.3 multi.test\n"
        "10.20.0.4 multi.test\n"
        "10.20.0.5 multi.test\n"
        "10.20.0.6 multi.test\n"
        "10.20.0.7 multi.test\n"
        "10.20.0.8 multi.test\n";
    return net;
}

class Resolver : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    }
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
        WSACleanup();
    }
    void Open() {
        dialog = CreateDialogParamA(Instance(), IDD_RESOLVER, 0, lookup::ResolverProc, 0);
        ASSERT_NE(dialog, 0u);
        shell::SetToolSlot(IDD_RESOLVER, dialog);
    }
    // Types the host, presses Resolve and waits until the dialog is idle again.
    void Resolve(const std::string& host) {
        TypeText(dialog, IDC_RESOLVER_HOST, host);
        Click(dialog, IDC_RESOLVER_RESOLVE);
        ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_RESOLVER_RESOLVE); }));
    }
    HWND dialog = 0;
};

}  // namespace

TEST_F(Resolver, NamesGoForwardAddressesBackward) {
    TAVRIX_IN_NETNS(Hosts());
    Open();
    struct Case {
        const char* typed;
        const char* name;
        const char* aliases;
        const char* addresses;
    };
    const Case cases[] = {
        // Every address and alias, in the order of the entry; far more than 99 characters.
        {"multi.test", "multi.test", "www.multi.test\r\nftp.multi.test\r\n",
         "10.20.0.1\r\n10.20.0.2\r\n10.20.0.3\r\n10.20.0.4\r\n10.20.0.5\r\n10.20.0.6\r\n10.20.0.7\r\n10.20.0.8\r\n"},
        // inet_addr's forms go the reverse path.
        {"127.0.0.1", "localhost", "loopback.test\r\n", "127.0.0.1\r\n"},
        {"127.1", "localhost", "loopback.test\r\n", "127.0.0.1\r\n"},
        {"0x7f.0.0.1", "localhost", "loopback.test\r\n", "127.0.0.1\r\n"},
        // All ones is what a rejected text converts to, so it goes the name path
        // (the reverse path would find no name for it).
        {"255.255.255.255", "255.255.255.255", "", "255.255.255.255\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int beeps = platform::testing::BeepCount();
        Resolve(c.typed);
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_NAME), c.name);
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_ALIASES), c.aliases);
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_ADDRESSES), c.addresses);
        EXPECT_EQ(platform::testing::BeepCount(), beeps + 1);
    }
}

// A name's IPv6 addresses follow its IPv4 ones; a name with IPv6 addresses
// alone shows them; an IPv6 address in any of its forms is looked up
// backwards; a list of IPv6 addresses too long for the buffer fails cleanly
// and leaves the IPv4 ones standing.
TEST_F(Resolver, Ipv6AddressesFollowIpv4OnesAndGoBackward) {
    NamespaceSetup net = Hosts();
    net.hosts += "10.20.0.9 dual.test\nfd20::9 dual.test\nfd20::a dual.test\nfd20::b six.test six-alias.test\n"
                 "10.20.0.10 crowded.test\nfd20:7777:7777:7777:7777:7777:7777:7777 long.test\n";
    for (int i = 1; i <= 40; ++i) net.hosts += "fd20::1:" + std::to_string(i) + " crowded.test\n";
    TAVRIX_IN_NETNS(net);
    Open();
    struct Case {
        const char* typed;
        const char* name;
        const char* aliases;
        const char* addresses;
    };
    const Case cases[] = {
        {"dual.test", "dual.test", "", "10.20.0.9\r\nfd20::9\r\nfd20::a\r\n"},
        {"six.test", "six.test", "", "fd20::b\r\n"},
        {"fd20::b", "six.test", "six-alias.test\r\n", "fd20::b\r\n"},
        {"FD20:0:0:0::B", "six.test", "six-alias.test\r\n", "fd20::b\r\n"},
        {"multi.test", "multi.test", "www.multi.test\r\nftp.multi.test\r\n",
         "10.20.0.1\r\n10.20.0.2\r\n10.20.0.3\r\n10.20.0.4\r\n10.20.0.5\r\n10.20.0.6\r\n10.20.0.7\r\n10.20.0.8\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        platform::testing::ClearMessageBoxes();
        const int beeps = platform::testing::BeepCount();
        Resolve(c.typed);
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_NAME), c.name);
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_ALIASES), c.aliases);
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_ADDRESSES), c.addresses);
        EXPECT_EQ(platform::testing::BeepCount(), beeps + 1);
        EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    }
    // The longest text an address can have fits the field whole.
    Resolve("long.test");
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_ADDRESSES), "fd20:7777:7777:7777:7777:7777:7777:7777\r\n");
    EXPECT_TRUE(ShowsWhole(dialog, IDC_RESOLVER_ADDRESSES));
    platform::testing::ClearMessageBoxes();
    Resolve("crowded.test");
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_ADDRESSES), "10.20.0.10\r\n");
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Winsock is out of buffer space.");
    // An IPv6 address nobody names is not found, as an IPv4 one is.
    platform::testing::ClearMessageBoxes();
    Resolve("fd20::99");
    ASSERT_EQ(platform::testing::MessageBoxes().size(), 1u);
    EXPECT_EQ(platform::testing::MessageBoxes()[0].text, "Host not found.");
}

// Off line, the hosts file answers a name's IPv4 lookup while its IPv6 one
// cannot reach a name server: the answer stands as found, with the beep of
// a lookup done and no box.
TEST_F(Resolver, AnIpv4AnswerStandsWhenTheIpv6LookupFindsNoNameServer) {
    NamespaceSetup net = Hosts();
    net.nsswitch = "hosts: files dns\n";  // 127.0.0.1 has no name server: refused at once
    TAVRIX_IN_NETNS(net);
    Open();
    const int beeps = platform::testing::BeepCount();
    platform::testing::ClearMessageBoxes();
    Resolve("multi.test");
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_NAME), "multi.test");
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_ADDRESSES),
              "10.20.0.1\r\n10.20.0.2\r\n10.20.0.3\r\n10.20.0.4\r\n10.20.0.5\r\n10.20.0.6\r\n10.20.0.7\r\n10.20.0.8\r\n");
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    EXPECT_EQ(platform::testing::BeepCount(), beeps + 1);
}

TEST_F(Resolver, UnknownNameShowsHostNotFoundAndComesBackIdle) {
    TAVRIX_IN_NETNS(Hosts());
    Open();
    Resolve("multi.test");
    platform::testing::ClearMessageBoxes();
    const int beeps = platform::testing::BeepCount();
    Resolve("no-such-host.test");
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Host not found.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].owner, dialog);
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_NAME), "") << "the previous result is gone";
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_ADDRESSES), "");
    EXPECT_EQ(platform::testing::BeepCount(), beeps) << "no beep without a result";
    // An address with no name fails the same way.
    platform::testing::ClearMessageBoxes();
    Resolve("10.99.99.99");
    ASSERT_EQ(platform::testing::MessageBoxes().size(), 1u);
    EXPECT_EQ(platform::testing::MessageBoxes()[0].text, "Host not found.");
}

TEST_F(Resolver, EnterResolvesAndEscDoesNothing) {
    TAVRIX_IN_NETNS(Hosts());
    Open();
    Activate(dialog);
    ASSERT_TRUE(PumpUntil([&] { return shell::ActiveDialog() == dialog; }));
    TypeText(dialog, IDC_RESOLVER_HOST, "multi.test");
    PressKey(dialog, IDC_RESOLVER_HOST, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog, IDC_RESOLVER_NAME) == "multi.test"; }));
    PressKey(dialog, IDC_RESOLVER_HOST, Qt::Key_Escape);
    PumpFor(50ms);
    EXPECT_TRUE(IsWindow(dialog));
}

// "Resolve" clicked with the mouse is disabled while the lookup runs. The
// keyboard focus stays with the dialog, not with the next button ("Close"),
// so Enter after the answer resolves again instead of closing the dialog.
TEST_F(Resolver, EnterAfterAClickedLookupResolvesAgain) {
    TAVRIX_IN_NETNS(Hosts());
    Open();
    Activate(dialog);
    ASSERT_TRUE(PumpUntil([&] { return shell::ActiveDialog() == dialog; }));
    TypeText(dialog, IDC_RESOLVER_HOST, "multi.test");
    const int beeps = platform::testing::BeepCount();
    Click(dialog, IDC_RESOLVER_RESOLVE);
    ASSERT_TRUE(PumpUntil([&] { return platform::testing::BeepCount() == beeps + 1; }));
    ASSERT_TRUE(Enabled(dialog, IDC_RESOLVER_RESOLVE));
    PressKeyIn(dialog, Qt::Key_Return);
    EXPECT_TRUE(PumpUntil([&] { return platform::testing::BeepCount() == beeps + 2 || !IsWindow(dialog); }));
    EXPECT_TRUE(IsWindow(dialog)) << "Enter closed the dialog";
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_NAME), "multi.test");
}

TEST_F(Resolver, RefusedRequestIsReportedAndResolveStaysUsable) {
    Open();
    WSACleanup();  // nothing started: the platform refuses the request at once
    platform::testing::ClearMessageBoxes();
    TypeText(dialog, IDC_RESOLVER_HOST, "localhost");
    Click(dialog, IDC_RESOLVER_RESOLVE);
    EXPECT_TRUE(Enabled(dialog, IDC_RESOLVER_RESOLVE));
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "WSAStartup() not performed yet.");
    WSADATA data;
    WSAStartup(0x0101, &data);
}

TEST_F(Resolver, HostTextAndPlaceSurviveCloseAndReopen) {
    std::remove(SettingsFile().c_str());
    Open();
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_HOST), "example.com") << "the default host name at first start";
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 100);
    const int width = r.right - r.left, height = r.bottom - r.top;
    MoveWindow(dialog, 333, 222, width, height, TRUE);
    TypeText(dialog, IDC_RESOLVER_HOST, "");
    CloseBox(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(shell::ToolSlot(IDD_RESOLVER), 0u);
    const std::string path = SettingsFile();
    const char* file = path.c_str();
    EXPECT_EQ(GetPrivateProfileIntA("DNS Lookup", "Port", -1, file), 0u);
    char buf[64] = "x";
    GetPrivateProfileStringA("DNS Lookup", "String", "missing", buf, sizeof buf, file);
    EXPECT_STREQ(buf, "");

    // Cleared and saved: it comes back empty, not as the default.
    Open();
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_HOST), "");
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 333);
    EXPECT_EQ(r.top, 222);
    EXPECT_EQ(r.right - r.left, width) << "a fixed dialog keeps its own size";
    // The host field holds what it is given; only 99 characters are read back.
    TypeText(dialog, IDC_RESOLVER_HOST, std::string(150, 'h'));
    Click(dialog, IDC_CLOSE);
    EXPECT_FALSE(IsWindow(dialog));
    Open();
    EXPECT_EQ(Text(dialog, IDC_RESOLVER_HOST), std::string(99, 'h'));
}

TEST_F(Resolver, ControlsAreNamedForScreenReaders) {
    Open();
    auto name = [&](int id) { return Widget(dialog, id)->accessibleName().toStdString(); };
    EXPECT_EQ(name(IDC_RESOLVER_HOST), "Hostname or IP address:");
    EXPECT_EQ(name(IDC_RESOLVER_NAME), "Official name:");
    EXPECT_EQ(name(IDC_RESOLVER_ALIASES), "Host aliases:");
    EXPECT_EQ(name(IDC_RESOLVER_ADDRESSES), "Host addresses:");
}

// A DNS server of the test's own that never answers as it should: silent,
// garbage, a reply that claims answers it lacks, a truncated one, one too
// large for a host entry, a flood of datagrams that are no reply. Each lookup
// ends with the box that says why; the window answers a click meanwhile, and
// memory stays bounded.
TEST_F(Resolver, HostileNameServerEndsEachLookupWithItsErrorText) {
    NamespaceSetup net;
    net.nsswitch = "hosts: files dns\n";
    TAVRIX_IN_NETNS(net);
    using Answer = HostileResolver::Answer;
    struct Case {
        const char* what;
        Answer answer;
        std::string box;               // the error box's text
    };
    const Case cases[] = {
        {"never answers", Answer::Silent, "Not found. Try again later."},
        {"garbage", Answer::Garbage, "Not found. Try again later."},
        {"claims answers it lacks", Answer::ClaimsMissingAnswers, "A non-recoverable error occured."},
        {"truncated, and nobody on TCP", Answer::Truncated, "Not found. Try again later."},
        // Refused whole, never cut or overrun.
        {"too large for a host entry", Answer::Huge, "Winsock is out of buffer space."},
        {"a flood of datagrams that are no reply", Answer::Flood, "Not found. Try again later."},
    };
    Open();
    ClickProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostileResolver server("127.0.0.1", c.answer);
        ASSERT_TRUE(server.Listening()) << "needs root to serve port 53";
        platform::testing::ClearMessageBoxes();
        const std::size_t memory = ResidentBytes();
        TypeText(dialog, IDC_RESOLVER_HOST, "victim.test");
        Click(dialog, IDC_RESOLVER_RESOLVE);
        EXPECT_TRUE(probe.ClickIsTaken()) << "the click waited";
        ASSERT_TRUE(PumpUntil([&] { return Enabled(dialog, IDC_RESOLVER_RESOLVE); }, 30s));
        EXPECT_GT(server.Queries(), 0);
        const auto boxes = platform::testing::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_NAME), "");
        EXPECT_EQ(Text(dialog, IDC_RESOLVER_ADDRESSES), "");
        EXPECT_TRUE(ResidentGrowthWithin(memory, 64u << 20)) << ResidentBytes();
    }
}
