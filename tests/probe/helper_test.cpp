// SPDX-License-Identifier: GPL-3.0-or-later
// The privileged helper as an ordinary user meets it, driven by hand: what it
// offers and holds, what it refuses (and sends nothing for), its pace, the
// port it opens, and its end when the program goes away. Each test runs in
// a network namespace of its own, where the helper's probes are counted.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "probe/protocol.h"

#include "tests/probe/helper_session.h"
#include "tests/support/netns.h"
#include "tests/support/routed.h"
#include "tests/support/unprivileged.h"

using namespace tavrix_test;

namespace {

constexpr const char* kCapBindService = "0000000000000400";
constexpr const char* kNoCaps = "0000000000000000";
const std::string kNobodyIds = "65534 65534 65534 65534";
// What a helper with its rights offers on a system with IPv6.
const std::string kGreeting = "tavrix-probe 1 echo echo6 listen";

// The ICMPv6 echo requests this namespace has sent so far.
long Echoes6Sent() {
    std::ifstream in("/proc/net/snmp6");
    std::string name;
    long value = 0;
    while (in >> name >> value)
        if (name == "Icmp6OutEchos") return value;
    ADD_FAILURE() << "no ICMPv6 counters";
    return -1;
}

// The echo requests this namespace has sent so far.
long EchoesSent() {
    std::ifstream in("/proc/net/snmp");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("Icmp:", 0) != 0) continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "OutEchos") return std::stol(value);
    }
    ADD_FAILURE() << "no ICMP counters";
    return -1;
}

std::vector<std::string> AsNobodyRunning(const std::string& program) {
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
}

bool IsReplyFrom(const std::string& line, const std::string& from) {
    return std::regex_match(line, std::regex("reply from " + from + " time-us \\d+ ttl 64 size 64"));
}

}  // namespace

// With its rights, as capabilities or setuid root, the helper offers both
// jobs, runs as the user who started it and holds nothing but the right to
// bind the speed port, and that only until its first request. Without them
// it offers nothing and refuses both.
TEST(ProbeHelper, OffersWhatItMayAndHoldsNothingAfterItsFirstRequest) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    if (!HaveCommand("setpriv")) GTEST_SKIP() << "needs setpriv (util-linux)";
    enum class Grant { Script, SetuidRoot, None };
    for (const Grant grant : {Grant::Script, Grant::SetuidRoot, Grant::None}) {
        SCOPED_TRACE(grant == Grant::Script ? "granted by the script" : grant == Grant::SetuidRoot ? "setuid root" : "no rights");
        HelperCopy helper(grant == Grant::Script);
        if (grant == Grant::SetuidRoot) {
            ASSERT_EQ(0, Sh("chown root:root " + helper.Path() + " && chmod 4755 " + helper.Path()));
        }
        const bool rights = grant != Grant::None;
        HelperSession session(AsNobodyRunning(helper.Path()));
        EXPECT_EQ(session.Read(), rights ? kGreeting : std::string("tavrix-probe 1"));
        EXPECT_EQ(session.StatusField("Uid:"), kNobodyIds);
        EXPECT_EQ(session.StatusField("CapEff:"), kNoCaps);
        EXPECT_EQ(session.StatusField("CapPrm:"), rights ? kCapBindService : kNoCaps);
        EXPECT_EQ(session.StatusField("CapAmb:"), kNoCaps);
        EXPECT_EQ(session.StatusField("NoNewPrivs:"), "1");
        const std::string answer = session.Ask("echo 127.0.0.1");
        if (rights) {
            EXPECT_TRUE(IsReplyFrom(answer, "127.0.0.1")) << answer;
        } else {
            EXPECT_EQ(answer, "error no-echo");
        }
        EXPECT_EQ(session.StatusField("CapPrm:"), kNoCaps);
        EXPECT_EQ(session.Ask("listen tcp 19"), "error no-listen");
    }
}

// Each refusal is an error line and nothing else: no probe leaves, and the
// helper goes on serving.
TEST(ProbeHelper, RefusesWhatItMayNotDoAndSendsNothingForIt) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    if (!HaveCommand("setpriv")) GTEST_SKIP() << "needs setpriv (util-linux)";
    HelperCopy helper;
    HelperSession session(AsNobodyRunning(helper.Path()));
    ASSERT_EQ(session.Read(), kGreeting);
    const long before = EchoesSent(), before6 = Echoes6Sent();
    struct Case {
        std::string request;
        const char* answer;
    };
    const Case cases[] = {
        {"listen tcp 80", "error port"},                  // another port
        {"listen tcp 19", "error no-listen"},             // only ever as the first request
        {"timestamp 127.0.0.1", "error unknown-request"},  // another ICMP type
        {"echo 127.0.0.1 type 13", "error unknown-option"},
        {"echo 127.0.0.1 data 0800f7ff", "error unknown-option"},  // bytes of the caller's
        {"echo 127.0.0.1 size 65", "error bad-size"},     // oversize
        {"echo 127.0.0.1 size 65507", "error bad-size"},
        {"echo 255.255.255.255", "error bad-address"},
        {"echo 224.0.0.1", "error bad-address"},
        {"echo 127.0.0.1 timeout 9000", "error bad-timeout"},
        {"echo ff02::1", "error bad-address"},            // every node on the link
        {"echo ::ffff:127.0.0.1", "error bad-address"},
        {"echo ::1 size 65", "error bad-size"},
        {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "error bad-character"},  // garbage
        {std::string(300, 'e'), "error too-long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(session.Ask(c.request), c.answer);
    }
    EXPECT_EQ(EchoesSent(), before);
    EXPECT_EQ(Echoes6Sent(), before6);
    const std::string answer = session.Ask("echo 127.0.0.1");
    EXPECT_TRUE(IsReplyFrom(answer, "127.0.0.1")) << answer;
    EXPECT_EQ(EchoesSent(), before + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(probe::kPaceMs));
    const std::string answer6 = session.Ask("echo ::1");
    EXPECT_TRUE(IsReplyFrom(answer6, "::1")) << answer6;
    EXPECT_EQ(Echoes6Sent(), before6 + 1);
}

// Requests that come faster than its pace are refused, and no more probes
// leave than it answered as replies.
TEST(ProbeHelper, RefusesAFloodBeyondItsPace) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    if (!HaveCommand("setpriv")) GTEST_SKIP() << "needs setpriv (util-linux)";
    HelperCopy helper;
    HelperSession session(AsNobodyRunning(helper.Path()));
    ASSERT_EQ(session.Read(), kGreeting);
    const long before = EchoesSent();
    constexpr int kRequests = 40;
    std::string flood;
    for (int i = 0; i < kRequests; ++i) flood += "echo 127.0.0.1\n";
    session.Send(flood);
    int replies = 0, refused = 0;
    for (int i = 0; i < kRequests; ++i) {
        const auto line = session.Read();
        ASSERT_TRUE(line) << "answer " << i;
        if (*line == "error pace")
            ++refused;
        else if (IsReplyFrom(*line, "127.0.0.1"))
            ++replies;
        else
            ADD_FAILURE() << *line;
    }
    EXPECT_GE(replies, 1);
    EXPECT_GE(refused, 1);
    EXPECT_EQ(EchoesSent(), before + replies);
}

// Its first request may open the speed-check port, TCP, on every local
// address, handed over as a listening socket that takes connections; never
// a second time. A port that is taken is said to be.
TEST(ProbeHelper, OpensTheSpeedPortForItsFirstRequestOnly) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    if (!HaveCommand("setpriv")) GTEST_SKIP() << "needs setpriv (util-linux)";
    HelperCopy helper;
    {
        HelperSession session(AsNobodyRunning(helper.Path()));
        ASSERT_EQ(session.Read(), kGreeting);
        int listener = -1;
        EXPECT_EQ(session.Ask("listen tcp 19", &listener), "listening");
        ASSERT_GE(listener, 0);
        // Every address of both families: IPv6's any address, taking IPv4 too.
        sockaddr_in6 bound{};
        socklen_t length = sizeof bound;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
        EXPECT_EQ(bound.sin6_family, AF_INET6);
        EXPECT_EQ(ntohs(bound.sin6_port), 19);
        EXPECT_TRUE(IN6_IS_ADDR_UNSPECIFIED(&bound.sin6_addr));
        int v6Only = 1;
        length = sizeof v6Only;
        ASSERT_EQ(::getsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, &length), 0);
        EXPECT_EQ(v6Only, 0);
        sockaddr_in to4{};
        to4.sin_family = AF_INET;
        to4.sin_port = htons(19);
        to4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 to6{};
        to6.sin6_family = AF_INET6;
        to6.sin6_port = htons(19);
        to6.sin6_addr = in6addr_loopback;
        for (const sockaddr* to : {reinterpret_cast<const sockaddr*>(&to4), reinterpret_cast<const sockaddr*>(&to6)}) {
            const int client = ::socket(to->sa_family, SOCK_STREAM, 0);
            EXPECT_EQ(::connect(client, to, to->sa_family == AF_INET ? sizeof to4 : sizeof to6), 0);
            const int accepted = ::accept(listener, nullptr, nullptr);
            EXPECT_GE(accepted, 0);
            ::close(accepted);
            ::close(client);
        }
        EXPECT_EQ(session.StatusField("CapPrm:"), kNoCaps);
        EXPECT_EQ(session.Ask("listen tcp 19"), "error no-listen");
        EXPECT_TRUE(IsReplyFrom(session.Ask("echo 127.0.0.1"), "127.0.0.1"));
        // While this one listens, the next helper finds the port taken.
        HelperSession next(AsNobodyRunning(helper.Path()));
        ASSERT_EQ(next.Read(), kGreeting);
        EXPECT_EQ(next.Ask("listen tcp 19"), "error in-use");
        ::close(listener);
    }
}

// It ends at the end of its input, and while it waits for an answer as soon
// as nobody reads its answers any more, long before the probe's time-out.
TEST(ProbeHelper, EndsWhenTheProgramGoesAway) {
    // A host behind R2's blackhole never answers.
    RoutedOptions o;
    o.r2 = {RouteOfType("blackhole", "10.31.3.98/32")};
    TAVRIX_IN_NETNS(RoutedSpec(o));
    if (!HaveCommand("setpriv")) GTEST_SKIP() << "needs setpriv (util-linux)";
    HelperCopy helper;
    {
        HelperSession idle(AsNobodyRunning(helper.Path()));
        ASSERT_TRUE(idle.Read());
        idle.Close();
        EXPECT_TRUE(idle.Ended(std::chrono::seconds(5)));
        EXPECT_TRUE(WIFEXITED(idle.Status()) && WEXITSTATUS(idle.Status()) == 0) << idle.Status();
    }
    {
        HelperSession waiting(AsNobodyRunning(helper.Path()));
        ASSERT_TRUE(waiting.Read());
        waiting.Send("echo 10.31.3.98 timeout 8000\n");
        EXPECT_FALSE(waiting.Read(std::chrono::milliseconds(300)));  // still waiting for its answer
        waiting.Close();
        EXPECT_TRUE(waiting.Ended(std::chrono::seconds(4)));
    }
    {
        // Driven from a pipe, it answers what it was given before it ends.
        const std::string out = helper.Folder() + "/answers";
        EXPECT_EQ(0, Sh("printf 'echo 127.0.0.1\\nhello\\n' | " + AsNobody() + helper.Path() + " > " + out));
        std::ifstream in(out);
        std::string greeting, first, second;
        std::getline(in, greeting);
        std::getline(in, first);
        std::getline(in, second);
        EXPECT_EQ(greeting, kGreeting);
        EXPECT_TRUE(IsReplyFrom(first, "127.0.0.1")) << first;
        EXPECT_EQ(second, "error unknown-request");
    }
}

// Over IPv6 it answers as over IPv4: a reply from the far host with the hop
// limit it arrived with, each router's report of an exceeded hop limit, a
// router's report of no route, and a time-out behind a blackhole.
TEST(ProbeHelper, EchoesOverIpv6AndPassesOnTheRoutersReports) {
    RoutedOptions o;
    o.r2 = {RouteOfType("blackhole", "fd31:3::98/128")};
    TAVRIX_IN_NETNS(RoutedSpec(o));
    if (!HaveCommand("setpriv")) GTEST_SKIP() << "needs setpriv (util-linux)";
    HelperCopy helper;
    HelperSession session(AsNobodyRunning(helper.Path()));
    ASSERT_EQ(session.Read(), kGreeting);
    struct Case {
        std::string request;
        std::string answer;  // a pattern
    };
    const std::string far = kFarHost6;
    const Case cases[] = {
        {"echo " + far, "reply from fd31:3::2 time-us \\d+ ttl 62 size 64"},
        {"echo " + far + " ttl 1", "ttl-expired from fd31:1::1 time-us \\d+ ttl 64"},
        {"echo " + far + " ttl 2 size 0", "ttl-expired from fd31:2::2 time-us \\d+ ttl 63"},
        {"echo " + far + " size 0", "reply from fd31:3::2 time-us \\d+ ttl 62 size 0"},
        {std::string("echo ") + kNoRouteAddress6, "net-unreachable from fd31:1::1 time-us \\d+ ttl 64"},
        {"echo fd31:3::98 timeout 300", "timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::this_thread::sleep_for(std::chrono::milliseconds(probe::kPaceMs));
        const std::string answer = session.Ask(c.request);
        EXPECT_TRUE(std::regex_match(answer, std::regex(c.answer))) << answer;
    }
}
