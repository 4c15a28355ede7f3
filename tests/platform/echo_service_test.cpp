// SPDX-License-Identifier: GPL-3.0-or-later
// The echo service as the tools use it: loading it, the statuses it reports
// from a routed network, and requests from several threads at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/icmp.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "tests/support/routed.h"

using namespace platform;
using namespace tavrix_test;
using platform::testing::IcmpSocketKind;

namespace {

struct ResetIcmpAfter {
    ~ResetIcmpAfter() { platform::testing::ResetIcmp(); }
};

IPAddr Address(const char* dotted) { return platform::inet_addr(dotted); }

std::string Dotted(IPAddr a) { return platform::inet_ntoa(in_addr{a}); }

const char* KindName(IcmpSocketKind k) {
    return k == IcmpSocketKind::Datagram ? "datagram" : k == IcmpSocketKind::Raw ? "raw" : "none";
}

// Opens a handle on exactly this kind of socket.
HANDLE Open(IcmpSocketKind kind) {
    platform::testing::SetIcmpSocketsAllowed(kind == IcmpSocketKind::Datagram, kind == IcmpSocketKind::Raw);
    const HANDLE h = IcmpCreateFile();
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << KindName(kind);
    EXPECT_EQ(platform::testing::IcmpSocketOf(h), kind);
    return h;
}

struct Echo {
    DWORD result = 0;
    ICMP_ECHO_REPLY reply;
    std::vector<unsigned char> data;
};

Echo Send(HANDLE h, const char* to, BYTE ttl, DWORD timeout, std::vector<unsigned char> request = {},
          DWORD room = 64) {
    if (request.empty()) request.assign(64, 0xAA);
    std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + room + 8);
    IP_OPTION_INFORMATION options{};
    options.Ttl = ttl;
    Echo e;
    e.result = IcmpSendEcho(h, Address(to), request.data(), static_cast<WORD>(request.size()), ttl ? &options : nullptr,
                            buffer.data(), static_cast<DWORD>(sizeof(ICMP_ECHO_REPLY) + room), timeout);
    std::memcpy(&e.reply, buffer.data(), sizeof e.reply);
    if (e.result) {
        const auto* data = static_cast<const unsigned char*>(e.reply.Data);
        EXPECT_EQ(data, buffer.data() + sizeof(ICMP_ECHO_REPLY));
        e.data.assign(data, data + e.reply.DataSize);
    }
    return e;
}

// The same over IPv6: an IPv6 handle, the reply record of its kind.
struct Echo6 {
    DWORD result = 0;
    ICMPV6_ECHO_REPLY reply;
    std::vector<unsigned char> data;
};

HANDLE Open6(IcmpSocketKind kind) {
    platform::testing::SetIcmpSocketsAllowed(kind == IcmpSocketKind::Datagram, kind == IcmpSocketKind::Raw);
    const HANDLE h = Icmp6CreateFile();
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << KindName(kind);
    EXPECT_EQ(platform::testing::IcmpSocketOf(h), kind);
    return h;
}

Echo6 Send6(HANDLE h, const char* to, BYTE ttl, DWORD timeout, DWORD room = 64) {
    std::vector<unsigned char> request(64, 0xAA);
    std::vector<unsigned char> buffer(sizeof(ICMPV6_ECHO_REPLY) + room);
    sockaddr_in6 destination;
    destination.sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, to, &destination.sin6_addr), 1) << to;
    IP_OPTION_INFORMATION options{};
    options.Ttl = ttl;
    Echo6 e;
    e.result = Icmp6SendEcho2(h, 0, nullptr, nullptr, nullptr, &destination, request.data(),
                              static_cast<WORD>(request.size()), &options, buffer.data(),
                              static_cast<DWORD>(buffer.size()), timeout);
    std::memcpy(&e.reply, buffer.data(), sizeof e.reply);
    if (e.result) e.data.assign(buffer.begin() + sizeof(ICMPV6_ECHO_REPLY), buffer.end());
    return e;
}

std::string Text6(const ICMPV6_ECHO_REPLY& reply) {
    in6_addr a;
    std::memcpy(a.s6_addr, reply.Address.sin6_addr, 16);
    char text[INET6_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET6, &a, text, sizeof text) ? text : "";
}

RoutedOptions StatusNetwork() {
    RoutedOptions o;
    o.r2 = {RouteOfType("unreachable", "10.31.3.99/32"), RouteOfType("blackhole", "10.31.3.98/32"),
            RouteOfType("prohibit", "10.31.3.97/32")};
    return o;
}

}  // namespace

TEST(Library, LoadsTheBuiltInEchoServiceByNameAndFetchesItsEntryPoints) {
    ResetIcmpAfter reset;
    struct Case {
        const char* name;
        bool found;
    };
    for (const Case c : {Case{"ICMP.DLL", true}, Case{"icmp.dll", true}, Case{"Icmp", true}, Case{"ICMP.DL", false},
                         Case{"KERNEL32.DLL", false}, Case{"", false}}) {
        SCOPED_TRACE(c.name);
        const HMODULE module = LoadLibraryA(c.name);
        EXPECT_EQ(module != 0, c.found);
        if (!module) continue;
        EXPECT_EQ(GetProcAddress(module, "IcmpCreateFile"), reinterpret_cast<FARPROC>(&IcmpCreateFile));
        EXPECT_EQ(GetProcAddress(module, "IcmpCloseHandle"), reinterpret_cast<FARPROC>(&IcmpCloseHandle));
        EXPECT_EQ(GetProcAddress(module, "IcmpSendEcho"), reinterpret_cast<FARPROC>(&IcmpSendEcho));
        EXPECT_EQ(GetProcAddress(module, "Icmp6CreateFile"), reinterpret_cast<FARPROC>(&Icmp6CreateFile));
        EXPECT_EQ(GetProcAddress(module, "Icmp6SendEcho2"), reinterpret_cast<FARPROC>(&Icmp6SendEcho2));
        EXPECT_EQ(GetProcAddress(module, "icmpsendecho"), nullptr);  // entry names keep their case
        EXPECT_EQ(GetProcAddress(module, "IcmpSendEcho2"), nullptr);
        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_FALSE(FreeLibrary(module));
        EXPECT_EQ(GetProcAddress(module, "IcmpSendEcho"), nullptr);  // a freed handle names nothing
        const HMODULE again = LoadLibraryA(c.name);
        EXPECT_NE(again, module);  // and is never handed out again
        FreeLibrary(again);
    }
    EXPECT_EQ(LoadLibraryA(nullptr), 0u);
}

TEST(Library, TestsCanMakeLoadingOrOneEntryPointFail) {
    ResetIcmpAfter reset;
    platform::testing::SetLibraryMissing("icmp.dll", true);
    EXPECT_EQ(LoadLibraryA("ICMP.DLL"), 0u);
    platform::testing::SetLibraryMissing("ICMP.DLL", false);
    const HMODULE module = LoadLibraryA("ICMP.DLL");
    ASSERT_NE(module, 0u);
    for (const char* entry : {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"}) {
        SCOPED_TRACE(entry);
        platform::testing::SetEntryPointMissing("ICMP.DLL", entry, true);
        EXPECT_EQ(GetProcAddress(module, entry), nullptr);
        for (const char* other : {"IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"})
            if (std::strcmp(other, entry) != 0) {
                EXPECT_NE(GetProcAddress(module, other), nullptr) << other;
            }
        platform::testing::SetEntryPointMissing("ICMP.DLL", entry, false);
    }
    FreeLibrary(module);
}

// Which socket a handle gets depends on net.ipv4.ping_group_range (the
// unprivileged datagram socket comes first) and on what tests allow.
TEST(EchoService, PrefersTheDatagramSocketWhereThePingGroupRangeAllowsIt) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    ResetIcmpAfter reset;
    struct Case {
        const char* range;
        bool datagram, raw;
        IcmpSocketKind expected;
    };
    for (const Case c : {Case{"0 2147483647", true, true, IcmpSocketKind::Datagram},
                         Case{"1 0", true, true, IcmpSocketKind::Raw},  // no group admitted: root falls back to raw
                         Case{"1 0", true, false, IcmpSocketKind::None},
                         Case{"0 2147483647", false, true, IcmpSocketKind::Raw},
                         Case{"0 2147483647", false, false, IcmpSocketKind::None}}) {
        SCOPED_TRACE(std::string(c.range) + " " + KindName(c.expected));
        ASSERT_EQ(0, Sh(std::string("sysctl -qw net.ipv4.ping_group_range='") + c.range + "'"));
        platform::testing::SetIcmpSocketsAllowed(c.datagram, c.raw);
        const HANDLE h = IcmpCreateFile();
        EXPECT_EQ(platform::testing::IcmpSocketOf(h), c.expected);
        if (c.expected == IcmpSocketKind::None) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            continue;
        }
        // Loopback answers on either kind.
        const Echo e = Send(h, "127.0.0.1", 0, 5000);
        EXPECT_EQ(e.result, 1u);
        EXPECT_EQ(e.reply.Status, IP_SUCCESS);
        EXPECT_EQ(Dotted(e.reply.Address), "127.0.0.1");
        EXPECT_EQ(e.data, std::vector<unsigned char>(64, 0xAA));
        EXPECT_TRUE(IcmpCloseHandle(h));
        EXPECT_FALSE(IcmpCloseHandle(h));
    }
}

struct StatusCase {
    const char* to;
    BYTE ttl;
    DWORD timeout;
    DWORD result;
    DWORD status;
    const char* from;
};

void CheckStatuses(const std::vector<StatusCase>& cases) {
    for (const IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        const HANDLE h = Open(kind);
        for (const StatusCase& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " to " + c.to + " ttl " + std::to_string(c.ttl));
            // A loaded machine may drop a datagram now and then, and a lost
            // reply or report reads as a time-out. A request that timed out
            // where an answer was due goes out again, twice at most; a wrong
            // status or sender is never retried. The router's budget for
            // reports refills during each time-out.
            Echo e = Send(h, c.to, c.ttl, c.timeout);
            for (int again = 0; again < 2 && c.status != IP_REQ_TIMED_OUT && e.reply.Status == IP_REQ_TIMED_OUT;
                 ++again)
                e = Send(h, c.to, c.ttl, c.timeout);
            EXPECT_EQ(e.result, c.result);
            EXPECT_EQ(e.reply.Status, c.status);
            EXPECT_EQ(Dotted(e.reply.Address), c.from);
            if (c.result) {
                EXPECT_EQ(e.data, std::vector<unsigned char>(64, 0xAA));
            }
        }
        IcmpCloseHandle(h);
    }
}

// Echo replies and the routers' time-exceeded reports, on both kinds of socket.
TEST(EchoService, ReportsRepliesExpiredTtlsAndTimeOuts) {
    TAVRIX_IN_NETNS(RoutedSpec(StatusNetwork()));
    ResetIcmpAfter reset;
    CheckStatuses({
        {kFarHost, 0, 5000, 1, IP_SUCCESS, kFarHost},
        {kFarHost, 3, 5000, 1, IP_SUCCESS, kFarHost},
        {kFarHost, 1, 5000, 0, IP_TTL_EXPIRED_TRANSIT, kR1Address},
        {kFarHost, 2, 5000, 0, IP_TTL_EXPIRED_TRANSIT, kR2Address},
        {"10.31.3.98", 0, 300, 0, IP_REQ_TIMED_OUT, "0.0.0.0"},  // blackhole: nothing comes back
    });
}

// IPv6: echo replies, hop limits exceeded and each kind of unreachable a
// router reports map to the statuses IPv4's do, on both kinds of socket.
// R2 knows a reject route, a prohibited one and a blackhole, and refuses one
// address's port and another's by a filter; fd31:3::77 is on its link but
// nobody answers for it.
TEST(EchoService, Ipv6EchoesReportWhatIpv4OnesDo) {
    RoutedOptions o;
    o.r2 = {RouteOfType("unreachable", "fd31:3::99/128"), RouteOfType("blackhole", "fd31:3::98/128"),
            RouteOfType("prohibit", "fd31:3::97/128"), "nft add table inet refuse",
            "nft add chain inet refuse through \"{ type filter hook forward priority 0; }\"",
            "nft add rule inet refuse through ip6 daddr fd31:3::96 reject with icmpv6 type port-unreachable",
            "nft add rule inet refuse through ip6 daddr fd31:3::95 reject with icmpv6 type admin-prohibited"};
    TAVRIX_IN_NETNS(RoutedSpec(o));
    ResetIcmpAfter reset;
    struct Case {
        const char* to;
        BYTE ttl;
        DWORD timeout;
        DWORD result;
        DWORD status;
        const char* from;
    };
    const Case cases[] = {
        {kFarHost6, 0, 5000, 1, IP_SUCCESS, kFarHost6},
        {kFarHost6, 3, 5000, 1, IP_SUCCESS, kFarHost6},
        {kFarHost6, 1, 5000, 0, IP_TTL_EXPIRED_TRANSIT, kR1Address6},
        {kFarHost6, 2, 5000, 0, IP_TTL_EXPIRED_TRANSIT, kR2Address6},
        {"fd31:3::98", 0, 300, 0, IP_REQ_TIMED_OUT, "::"},
        {kNoRouteAddress6, 0, 5000, 0, IP_DEST_NET_UNREACHABLE, kR1Address6},
        {"fd31:3::99", 0, 5000, 0, IP_DEST_NET_UNREACHABLE, kR2Address6},   // reject route
        {"fd31:3::97", 0, 5000, 0, IP_DEST_HOST_UNREACHABLE, kR2Address6},  // administratively prohibited
        {"fd31:3::96", 0, 5000, 0, IP_DEST_PORT_UNREACHABLE, kR2Address6},
        {"fd31:3::95", 0, 5000, 0, IP_DEST_HOST_UNREACHABLE, kR2Address6},
        {"fd31:3::77", 0, 8000, 0, IP_DEST_HOST_UNREACHABLE, kR2Address6},  // address unreachable
    };
    for (const IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        const HANDLE h = Open6(kind);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " to " + c.to + " hop limit " + std::to_string(c.ttl));
            Echo6 e = Send6(h, c.to, c.ttl, c.timeout);
            for (int again = 0; again < 2 && c.status != IP_REQ_TIMED_OUT && e.reply.Status == IP_REQ_TIMED_OUT;
                 ++again)
                e = Send6(h, c.to, c.ttl, c.timeout);
            EXPECT_EQ(e.result, c.result);
            EXPECT_EQ(e.reply.Status, c.status);
            EXPECT_EQ(Text6(e.reply), c.from);
            if (c.result) {
                EXPECT_EQ(e.data, std::vector<unsigned char>(64, 0xAA));
            }
        }
        // A handle of one family does not carry the other's echoes.
        EXPECT_EQ(Send(h, kFarHost, 0, 1000).reply.Status, IP_GENERAL_FAILURE);
        IcmpCloseHandle(h);
    }
    const HANDLE v4 = IcmpCreateFile();
    ASSERT_NE(v4, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Send6(v4, kFarHost6, 0, 1000).reply.Status, IP_GENERAL_FAILURE);
    IcmpCloseHandle(v4);
}

// A router's unreachable reports. The kernel limits them per client (one a
// second after a burst of five, a budget that any recent time-exceeded
// report empties), so they get a network of their own.
TEST(EchoService, ReportsUnreachableNetsAndHosts) {
    TAVRIX_IN_NETNS(RoutedSpec(StatusNetwork()));
    ResetIcmpAfter reset;
    CheckStatuses({
        {kNoRouteAddress, 0, 5000, 0, IP_DEST_NET_UNREACHABLE, kR1Address},
        {"10.31.3.99", 0, 5000, 0, IP_DEST_HOST_UNREACHABLE, kR2Address},  // route of type unreachable
        {"10.31.3.97", 0, 5000, 0, IP_DEST_HOST_UNREACHABLE, kR2Address},  // administratively prohibited
    });
}

TEST(EchoService, RefusesWhatItCannotDoAndCutsEchoesToTheBuffer) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    ResetIcmpAfter reset;
    const HANDLE h = IcmpCreateFile();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    // Room for 10 of the 64 echoed bytes: the reply is stored, its data cut.
    const Echo cut = Send(h, "127.0.0.1", 0, 5000, std::vector<unsigned char>(64, 0x5C), 10);
    EXPECT_EQ(cut.result, 1u);
    EXPECT_EQ(cut.data, std::vector<unsigned char>(10, 0x5C));

    // No room for a record: nothing is stored, not even a status.
    unsigned char small[sizeof(ICMP_ECHO_REPLY) - 1];
    std::memset(small, 0x77, sizeof small);
    unsigned char data[64] = {};
    EXPECT_EQ(IcmpSendEcho(h, Address("127.0.0.1"), data, 64, nullptr, small, sizeof small, 1000), 0u);
    for (unsigned char b : small) ASSERT_EQ(b, 0x77);

    // A handle that is not open stores a failure status.
    alignas(ICMP_ECHO_REPLY) unsigned char buffer[sizeof(ICMP_ECHO_REPLY) + 64];
    EXPECT_TRUE(IcmpCloseHandle(h));
    EXPECT_EQ(IcmpSendEcho(h, Address("127.0.0.1"), data, 64, nullptr, buffer, sizeof buffer, 1000), 0u);
    EXPECT_EQ(reinterpret_cast<ICMP_ECHO_REPLY*>(buffer)->Status, IP_GENERAL_FAILURE);
    EXPECT_EQ(IcmpSendEcho(INVALID_HANDLE_VALUE, Address("127.0.0.1"), data, 64, nullptr, buffer, sizeof buffer, 1000),
              0u);
}

// Closing a handle wakes the thread that waits on it, so a tool whose dialog
// goes away does not sit out a long time-out.
TEST(EchoService, ClosingTheHandleEndsAWaitInAnotherThread) {
    TAVRIX_IN_NETNS(RoutedSpec(StatusNetwork()));
    ResetIcmpAfter reset;
    for (const IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        SCOPED_TRACE(KindName(kind));
        const HANDLE h = Open(kind);
        auto waiting = std::async(std::launch::async, [h] { return Send(h, "10.31.3.98", 0, 600'000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // most likely inside the wait by now
        EXPECT_TRUE(IcmpCloseHandle(h));
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const Echo e = waiting.get();
        EXPECT_EQ(e.result, 0u);
        // Closed while waiting (timed out) or, had the thread been slow, before it sent.
        EXPECT_TRUE(e.reply.Status == IP_REQ_TIMED_OUT || e.reply.Status == IP_GENERAL_FAILURE) << e.reply.Status;
    }
}

// Several handles ask the same host at once over a slow link, so that their
// requests are in flight together: each must get its own echoes back (its
// own data and size), never another's, on either kind of socket.
TEST(EchoService, ConcurrentRequestsNeverTakeEachOthersReplies) {
    RoutedOptions o;
    o.delayThereMs = 30;
    TAVRIX_IN_NETNS(RoutedSpec(o));
    ResetIcmpAfter reset;
    const std::vector<std::vector<IcmpSocketKind>> tables = {
        {IcmpSocketKind::Raw, IcmpSocketKind::Raw, IcmpSocketKind::Raw},
        {IcmpSocketKind::Datagram, IcmpSocketKind::Datagram},
        {IcmpSocketKind::Raw, IcmpSocketKind::Datagram},
    };
    for (const auto& kinds : tables) {
        std::vector<HANDLE> handles;
        for (const IcmpSocketKind k : kinds) handles.push_back(Open(k));
        std::vector<std::future<std::string>> runs;
        for (std::size_t i = 0; i < handles.size(); ++i) {
            runs.push_back(std::async(std::launch::async, [h = handles[i], i] {
                const std::vector<unsigned char> mine(40 + 8 * i, static_cast<unsigned char>('A' + i));
                for (int n = 0; n < 6; ++n) {
                    const Echo e = Send(h, kFarHost, 0, 5000, mine);
                    if (e.result != 1 || e.reply.Status != IP_SUCCESS) return "no reply: " + std::to_string(e.reply.Status);
                    if (e.data != mine) return "someone else's reply, " + std::to_string(e.data.size()) + " bytes";
                    if (e.reply.RoundTripTime < 30) return "faster than the link: " + std::to_string(e.reply.RoundTripTime);
                }
                return std::string();
            }));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            ASSERT_EQ(runs[i].wait_for(std::chrono::seconds(60)), std::future_status::ready);
            EXPECT_EQ(runs[i].get(), "") << "handle " << i << " (" << KindName(kinds[i]) << ")";
        }
        for (const HANDLE h : handles) IcmpCloseHandle(h);
    }
}

namespace {

// A normal user's echo, as the test below runs it again as nobody: the
// datagram socket where net.ipv4.ping_group_range admits the user's group,
// nothing otherwise.
void EchoAsNobody(const std::string& expect) {
    ASSERT_NE(::geteuid(), 0u);
    const HANDLE h = IcmpCreateFile();
    if (expect == "none") {
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        return;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::testing::IcmpSocketOf(h), IcmpSocketKind::Datagram);
    const Echo reply = Send(h, kFarHost, 0, 5000);
    EXPECT_EQ(reply.result, 1u);
    EXPECT_EQ(Dotted(reply.reply.Address), kFarHost);
    const Echo expired = Send(h, kFarHost, 2, 5000);
    EXPECT_EQ(expired.reply.Status, IP_TTL_EXPIRED_TRANSIT);
    EXPECT_EQ(Dotted(expired.reply.Address), kR2Address);
    IcmpCloseHandle(h);
}

}  // namespace

TEST(EchoService, ANormalUserPingsWhereThePingGroupRangeAdmitsIt) {
    TAVRIX_IN_NETNS(RoutedSpec({}));
    if (const char* expect = std::getenv("TAVRIX_UNPRIVILEGED_EXPECT")) return EchoAsNobody(expect);
    if (!HaveCommand("setpriv")) GTEST_SKIP() << "needs setpriv (util-linux) to run as nobody";
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string self = "EchoService.ANormalUserPingsWhereThePingGroupRangeAdmitsIt";
    struct Case {
        const char* range;
        const char* expect;
    };
    for (const Case c : {Case{"0 2147483647", "datagram"}, Case{"65534 65534", "datagram"}, Case{"1 0", "none"},
                         Case{"0 65533", "none"}}) {
        SCOPED_TRACE(c.range);
        ASSERT_EQ(0, Sh(std::string("sysctl -qw net.ipv4.ping_group_range='") + c.range + "'"));
        EXPECT_EQ(0, Sh(std::string("TAVRIX_UNPRIVILEGED_EXPECT=") + c.expect +
                        " setpriv --reuid=65534 --regid=65534 --clear-groups " + exe + " --gtest_filter=" + self +
                        " --gtest_brief=1"));
    }
}
