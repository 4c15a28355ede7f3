// SPDX-License-Identifier: GPL-3.0-or-later
// IPv6 in the socket layer: addresses as text, sockets of either family and
// one that takes both (an IPv4 peer given as the IPv4 address it is), and
// lookups of both families in the resolver's order.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/sockets.h"
#include "platform/window.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace tavrix_test;
using namespace std::chrono_literals;

namespace {

in6_addr Address6(const char* text) {
    in6_addr a;
    EXPECT_EQ(inet_pton(AF_INET6, text, &a), 1) << text;
    return a;
}

std::string Text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 in;
        std::memcpy(static_cast<void*>(&in), address, sizeof in);
        return std::string(inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text)) + " port " +
               std::to_string(ntohs(in.sin6_port));
    }
    sockaddr_in in;
    std::memcpy(static_cast<void*>(&in), address, sizeof in);
    return std::string(inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) + " port " + std::to_string(ntohs(in.sin_port));
}

sockaddr_in6 Loopback6(unsigned short port) {
    sockaddr_in6 a;
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = Address6("::1");
    return a;
}

sockaddr_in Loopback4(unsigned short port) {
    sockaddr_in a;
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7F000001);
    return a;
}

}  // namespace

// Addresses are written in RFC 5952's one form, and read from any standard
// form; a text that is no address, or an address with a zone, is not read.
TEST(Ipv6, AddressesAreWrittenInTheirStandardFormAndReadFromAny) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:DB8::1", "2001:db8::1"},                            // lower case
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},             // the first of two equal runs
        {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},               // the longest run
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},          // one zero group stays
        {"::", "::"},
        {"::1", "::1"},
        {"0:0:0:0:0:0:1:2", "::1:2"},                              // not the old IPv4-compatible form
        {"1::", "1::"},
        {"::ffff:10.31.3.2", "::ffff:10.31.3.2"},                  // IPv4 mapped: its IPv4 address
        {"fd31:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "fd31:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"fe80::1:2:3:4", "fe80::1:2:3:4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const in6_addr a = Address6(c.in);
        char text[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, &a, text, sizeof text), nullptr);
        EXPECT_STREQ(text, c.out);
    }
    for (const char* bad : {"", "1:2:3:4:5:6:7:8:9", "fd31::3::2", "fe80::1%lo", "[::1]", "12345::", "::1 ", "10.31.3.2",
                            "fd31:3::2/64", "g::1"}) {
        in6_addr a;
        EXPECT_EQ(inet_pton(AF_INET6, bad, &a), 0) << bad;
    }
    in_addr v4;
    EXPECT_EQ(inet_pton(AF_INET, "10.31.3.2", &v4), 1);
    EXPECT_EQ(v4.s_addr, inet_addr("10.31.3.2"));
    for (const char* bad : {"10.31.3", "010.31.3.2", "0x0a.31.3.2", "::1"}) EXPECT_EQ(inet_pton(AF_INET, bad, &v4), 0) << bad;

    // The longest address fits a field of 39 characters; a buffer too small
    // for an address gets nothing.
    const in6_addr longest = Address6("fd31:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    char exact[40];
    ASSERT_NE(inet_ntop(AF_INET6, &longest, exact, sizeof exact), nullptr);
    EXPECT_EQ(std::strlen(exact), 39u);
    char small[39];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(inet_ntop(AF_INET6, &longest, small, sizeof small), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(inet_ntop(99, &longest, exact, sizeof exact), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

// One listening IPv6 socket with IPV6_V6ONLY off takes both families: an
// IPv4 peer is given as a sockaddr_in, never as ::ffff:a.b.c.d. Without the
// option, as Windows Sockets' sockets, it takes IPv6 alone.
TEST(Ipv6, ADualStackListenerGivesEachPeerInItsOwnFamily) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    const SOCKET listener = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_NE(listener, INVALID_SOCKET);
    const DWORD off = 0;
    ASSERT_EQ(setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off), 0);
    sockaddr_in6 any;
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(4019);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener, 5), 0);

    struct Case {
        int family;
        const char* peer;
    };
    for (const Case c : {Case{AF_INET, "127.0.0.1"}, Case{AF_INET6, "::1"}}) {
        SCOPED_TRACE(c.peer);
        const SOCKET client = socket(c.family, SOCK_STREAM, 0);
        const sockaddr_in6 to6 = Loopback6(4019);
        const sockaddr_in to4 = Loopback4(4019);
        const auto* to = c.family == AF_INET6 ? reinterpret_cast<const sockaddr*>(&to6) : reinterpret_cast<const sockaddr*>(&to4);
        ASSERT_EQ(connect(client, to, SockaddrLength(c.family)), 0) << WSAGetLastError();
        sockaddr_storage peer;
        int length = sizeof peer;
        const SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        ASSERT_NE(accepted, INVALID_SOCKET);
        EXPECT_EQ(peer.ss_family, c.family);
        EXPECT_EQ(length, SockaddrLength(c.family));
        EXPECT_EQ(Text(reinterpret_cast<const sockaddr*>(&peer)).rfind(std::string(c.peer) + " port ", 0), 0u)
            << Text(reinterpret_cast<const sockaddr*>(&peer));
        // Its own end too, in the peer's family.
        sockaddr_storage local;
        length = sizeof local;
        ASSERT_EQ(getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &length), 0);
        EXPECT_EQ(Text(reinterpret_cast<const sockaddr*>(&local)), std::string(c.peer) + " port 4019");
        EXPECT_EQ(send(client, "hi", 2, 0), 2);
        char got[2];
        EXPECT_EQ(recv(accepted, got, 2, 0), 2);
        closesocket(accepted);
        closesocket(client);
    }
    // Room for a sockaddr_in is not room for what an IPv6 socket may give.
    sockaddr_in tooSmall;
    int length = sizeof tooSmall;
    EXPECT_EQ(accept(listener, reinterpret_cast<sockaddr*>(&tooSmall), &length), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    closesocket(listener);

    // IPv6 alone by default.
    const SOCKET only6 = socket(AF_INET6, SOCK_STREAM, 0);
    any.sin6_port = htons(4021);
    ASSERT_EQ(bind(only6, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(only6, 5), 0);
    const SOCKET client4 = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to4 = Loopback4(4021);
    EXPECT_EQ(connect(client4, reinterpret_cast<const sockaddr*>(&to4), sizeof to4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    // Each family's socket takes its own addresses and options only.
    const sockaddr_in6 to6 = Loopback6(4021);
    EXPECT_EQ(connect(client4, reinterpret_cast<const sockaddr*>(&to6), sizeof to6), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    EXPECT_EQ(setsockopt(client4, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    closesocket(client4);
    closesocket(only6);

    // Datagrams both ways over IPv6, the sender given in its text.
    const SOCKET a = socket(AF_INET6, SOCK_DGRAM, 0);
    const SOCKET b = socket(AF_INET6, SOCK_DGRAM, 0);
    const sockaddr_in6 atA = Loopback6(4020);
    ASSERT_EQ(bind(a, reinterpret_cast<const sockaddr*>(&atA), sizeof atA), 0);
    EXPECT_EQ(sendto(b, "ping", 4, 0, reinterpret_cast<const sockaddr*>(&atA), sizeof atA), 4);
    char got[16];
    sockaddr_storage from;
    int fromLength = sizeof from;
    EXPECT_EQ(recvfrom(a, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4);
    EXPECT_EQ(from.ss_family, AF_INET6);
    EXPECT_EQ(Text(reinterpret_cast<const sockaddr*>(&from)).rfind("::1 port ", 0), 0u);
    closesocket(a);
    closesocket(b);
    WSACleanup();
}

namespace {
struct LookupResult {
    bool done = false;
    LPARAM lParam = 0;
};
LookupResult g_result;
constexpr UINT kDone = WM_USER + 1;

LRESULT CatchProc(HWND, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == kDone) g_result = LookupResult{true, lParam};
    return 0;
}

HWND Catcher() {
    static const DialogTemplate kT[] = {{1, "catcher6", "Catcher6", 0, 10, 10, "MS Sans Serif", 8, 0, 0, {}}};
    static const ResourceModule kM{kT, {}, {}, {}};
    const HINSTANCE inst = RegisterModule(kM);
    WNDCLASSEXA wc;
    wc.lpfnWndProc = CatchProc;
    wc.lpszClassName = "Catcher6";
    RegisterClassExA(&wc);
    return CreateDialogParamA(inst, 1, 0, nullptr, 0);
}

// The addresses of a lookup's answer, each as text.
std::multiset<std::string> Addresses(AddrInfoBuffer& buf) {
    std::multiset<std::string> all;
    for (const addrinfo* a = buf.first(); a; a = a->ai_next) {
        const std::string text = Text(a->ai_addr);
        all.insert(text.substr(0, text.find(" port ")));
        EXPECT_EQ(static_cast<int>(a->ai_addrlen), SockaddrLength(a->ai_family));
        EXPECT_EQ(a->ai_addr->sa_family, a->ai_family);
        EXPECT_GE(reinterpret_cast<const char*>(a->ai_addr), buf.bytes);
        EXPECT_LE(reinterpret_cast<const char*>(a->ai_addr) + a->ai_addrlen, buf.bytes + sizeof buf.bytes);
    }
    return all;
}

}  // namespace

// A name's addresses of either family or both, each once, the canonical name
// on the first; an address's text is its own answer; a list too long for the
// buffer fails cleanly. An IPv6 address is looked up in reverse too.
TEST(Ipv6, LookupsGiveEitherFamilyOrBoth) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n10.9.0.1 both.test\nfd00::1 both.test\nfd00::2 six.test six-alias\n"
                "10.9.0.2 four.test\n";
    for (int i = 1; i <= 40; ++i) net.hosts += "fd00::1:" + std::to_string(i) + " many.test\n";
    TAVRIX_IN_NETNS(net);
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    const HWND w = Catcher();
    ASSERT_NE(w, 0u);

    struct Case {
        const char* name;
        int family;
        std::multiset<std::string> addresses;  // empty: the lookup fails
    };
    const Case cases[] = {
        {"both.test", AF_INET6, {"fd00::1"}},
        {"both.test", AF_INET, {"10.9.0.1"}},
        {"both.test", AF_UNSPEC, {"10.9.0.1", "fd00::1"}},
        {"six.test", AF_UNSPEC, {"fd00::2"}},
        {"six.test", AF_INET, {}},
        {"four.test", AF_INET6, {}},
        {"FD00:0::9", AF_UNSPEC, {"fd00::9"}},
        {"10.1.2.3", AF_UNSPEC, {"10.1.2.3"}},
        {"", AF_UNSPEC, {}},
        {"nowhere.test", AF_UNSPEC, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " family " + std::to_string(c.family));
        AddrInfoBuffer buf;
        g_result = {};
        ASSERT_NE(WSAAsyncGetAddrInfo(w, kDone, c.name, c.family, buf.bytes, sizeof buf.bytes), 0u);
        ASSERT_TRUE(PumpUntil([] { return g_result.done; }));
        const int error = WSAGETASYNCERROR(g_result.lParam);
        if (c.addresses.empty()) {
            EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSANO_DATA) << error;
            continue;
        }
        ASSERT_EQ(error, 0);
        EXPECT_EQ(Addresses(buf), c.addresses);
        if (std::string(c.name).find(".test") != std::string::npos) {
            EXPECT_STREQ(buf.first()->ai_canonname, c.name);
        }
    }

    AddrInfoBuffer buf;
    std::memset(buf.bytes, 0x5A, sizeof buf.bytes);
    g_result = {};
    ASSERT_NE(WSAAsyncGetAddrInfo(w, kDone, "many.test", AF_INET6, buf.bytes, sizeof buf.bytes), 0u);
    ASSERT_TRUE(PumpUntil([] { return g_result.done; }));
    EXPECT_EQ(WSAGETASYNCERROR(g_result.lParam), WSAENOBUFS);
    EXPECT_GT(WSAGETASYNCBUFLEN(g_result.lParam), MAXGETHOSTSTRUCT);
    EXPECT_EQ(static_cast<unsigned char>(buf.bytes[0]), 0x5A) << "nothing was written";
    EXPECT_EQ(WSAAsyncGetAddrInfo(w, kDone, "both.test", 99, buf.bytes, sizeof buf.bytes), 0u);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);

    // In reverse, as an entry of IPv6 addresses.
    HostEntryBuffer entry;
    const in6_addr six = Address6("fd00::2");
    g_result = {};
    ASSERT_NE(WSAAsyncGetHostByAddr(w, kDone, reinterpret_cast<const char*>(&six), 16, AF_INET6, entry.bytes,
                                    sizeof entry.bytes),
              0u);
    ASSERT_TRUE(PumpUntil([] { return g_result.done; }));
    ASSERT_EQ(WSAGETASYNCERROR(g_result.lParam), 0);
    const hostent* e = entry.entry();
    EXPECT_STREQ(e->h_name, "six.test");
    EXPECT_EQ(e->h_addrtype, AF_INET6);
    EXPECT_EQ(e->h_length, 16);
    ASSERT_NE(e->h_addr_list[0], nullptr);
    EXPECT_EQ(std::memcmp(e->h_addr_list[0], &six, 16), 0);
    EXPECT_EQ(WSAAsyncGetHostByAddr(w, kDone, reinterpret_cast<const char*>(&six), 4, AF_INET6, entry.bytes,
                                    sizeof entry.bytes),
              0u);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    DestroyWindow(w);
    WSACleanup();
}
