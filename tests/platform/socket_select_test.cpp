// SPDX-License-Identifier: GPL-3.0-or-later
// Stream and datagram sockets under asynchronous selection, against peers on
// loopback addresses of this file's own (127.30.x.y) or in a namespace.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "platform/window.h"
#include "resources/ids.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/scripted_server.h"

using namespace platform;
using namespace tavrix_test;
using resources::WM_SOCKETEVENT;

namespace {

struct Event {
    SOCKET socket;
    long event;
    int error;
    bool operator==(const Event&) const = default;
};
std::vector<Event> g_events;

INT_PTR RecordProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_SOCKETEVENT) return FALSE;
    g_events.push_back({wParam, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)});
    return TRUE;
}

std::vector<Event> EventsOf(SOCKET s) {
    std::vector<Event> out;
    for (const Event& e : g_events)
        if (e.socket == s) out.push_back(e);
    return out;
}

std::size_t Count(SOCKET s, long event) {
    std::size_t n = 0;
    for (const Event& e : g_events) n += e.socket == s && e.event == event;
    return n;
}

bool WaitFor(SOCKET s, long event, std::size_t times = 1) {
    return PumpUntil([&] { return Count(s, event) >= times; });
}

sockaddr_in Address(const char* dotted, std::uint16_t port) {
    sockaddr_in a;
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(dotted);
    return a;
}

const sockaddr* Sa(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

constexpr long kQueryEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;

class SocketSelect : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
        g_events.clear();
        window = CreateDialogParamA(Instance(), resources::IDD_RESOLVER, 0, RecordProc, 0);
        ASSERT_NE(window, 0u);
    }
    void TearDown() override {
        DestroyWindow(window);
        WSACleanup();
    }

    // A selected stream socket whose connection to server `to` is under way.
    SOCKET Connecting(const sockaddr_in& to, long events = kQueryEvents) {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        EXPECT_EQ(WSAAsyncSelect(s, window, WM_SOCKETEVENT, events), 0);
        EXPECT_EQ(connect(s, Sa(to), sizeof to), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        return s;
    }

    HWND window = 0;
};

}  // namespace

TEST_F(SocketSelect, StreamEventsFollowTheReenablingRules) {
    std::atomic<bool> closeNow{false};
    ScriptedServer server("127.30.0.1", 0, [&](Peer& peer) {
        if (!peer.ReadUntil("ping\r\n")) return;
        peer.Send("0123456789");
        for (int i = 0; i < 1000 && !closeNow; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer.Close();
    });
    ASSERT_TRUE(server.Listening());
    const SOCKET s = Connecting(Address("127.30.0.1", server.Port()));

    ASSERT_TRUE(WaitFor(s, FD_WRITE));
    EXPECT_EQ(EventsOf(s), (std::vector<Event>{{s, FD_CONNECT, 0}, {s, FD_WRITE, 0}}));
    ASSERT_EQ(send(s, "ping\r\n", 6, 0), 6);

    // One FD_READ until the data is received; another while some remains.
    ASSERT_TRUE(WaitFor(s, FD_READ));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(s, FD_READ), 1u);
    char buf[100] = {};
    ASSERT_EQ(recv(s, buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    ASSERT_TRUE(WaitFor(s, FD_READ, 2));
    ASSERT_EQ(recv(s, buf, sizeof buf, 0), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(s, FD_READ), 2u);
    EXPECT_EQ(Count(s, FD_CLOSE), 0u);

    // The peer's orderly close: FD_CLOSE once, without an error.
    closeNow = true;
    ASSERT_TRUE(WaitFor(s, FD_CLOSE));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(EventsOf(s).back(), (Event{s, FD_CLOSE, 0}));
    EXPECT_EQ(Count(s, FD_CLOSE), 1u);
    EXPECT_EQ(Count(s, FD_WRITE), 1u);
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), 0);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(server.Received().at(0), "ping\r\n");
}

TEST_F(SocketSelect, DataAndCloseTogetherGiveEveryByteBeforeTheClose) {
    ScriptedServer server("127.30.0.2", 0, [](Peer& peer) {
        peer.Send(std::string(1000, 'x'));
        peer.Close();
    });
    ASSERT_TRUE(server.Listening());
    const SOCKET s = Connecting(Address("127.30.0.2", server.Port()));
    // Received as a tool does: one receive of at most 100 bytes per FD_READ.
    std::string got;
    std::size_t handled = 0;
    ASSERT_TRUE(PumpUntil([&] {
        for (; handled < g_events.size(); ++handled) {
            if (g_events[handled].event != FD_READ) continue;
            char buf[100];
            const int n = recv(s, buf, sizeof buf, 0);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return Count(s, FD_CLOSE) == 1;
    }));
    EXPECT_EQ(got, std::string(1000, 'x'));
    EXPECT_EQ(Count(s, FD_READ), 10u);
    EXPECT_EQ(g_events.back(), (Event{s, FD_CLOSE, 0}));
    closesocket(s);
}

TEST_F(SocketSelect, PeerResetArrivesAsCloseWithItsError) {
    ScriptedServer server("127.30.0.3", 0, [](Peer& peer) {
        if (peer.ReadUntil("x")) peer.Reset();
    });
    ASSERT_TRUE(server.Listening());
    const SOCKET s = Connecting(Address("127.30.0.3", server.Port()));
    ASSERT_TRUE(WaitFor(s, FD_WRITE));
    ASSERT_EQ(send(s, "x", 1, 0), 1);
    ASSERT_TRUE(WaitFor(s, FD_CLOSE));
    EXPECT_EQ(EventsOf(s).back(), (Event{s, FD_CLOSE, WSAECONNRESET}));
    closesocket(s);
}

TEST_F(SocketSelect, RefusedConnectionIsOneConnectEventWithItsError) {
    // Nothing listens on 127.30.0.4 port 9.
    const SOCKET s = Connecting(Address("127.30.0.4", 9));
    ASSERT_TRUE(WaitFor(s, FD_CONNECT));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(EventsOf(s), (std::vector<Event>{{s, FD_CONNECT, WSAECONNREFUSED}}));
    closesocket(s);
}

TEST_F(SocketSelect, UnreachableAndSilentHostsGiveTheirErrors) {
    NamespaceSetup net;
    TAVRIX_IN_NETNS(net);
    // Inside: a route that rejects, no route at all, and a link where nobody
    // answers (with one SYN retry, so the time-out comes after seconds).
    ASSERT_EQ(0, Sh("ip route add unreachable 10.97.0.0/24"));
    ASSERT_EQ(0, Sh("ip link add s0 type veth peer name s1 && ip addr add 10.98.0.1/24 dev s0 && "
                    "ip link set s0 up && ip link set s1 up && "
                    "ip neigh add 10.98.0.2 lladdr 02:00:00:00:00:02 dev s0 nud permanent"));
    ASSERT_EQ(0, Sh("sysctl -q -w net.ipv4.tcp_syn_retries=1"));
    struct Case {
        const char* address;
        int error;
    };
    for (const Case c : {Case{"10.97.0.5", WSAEHOSTUNREACH}, Case{"10.96.0.5", WSAENETUNREACH},
                         Case{"10.98.0.2", WSAETIMEDOUT}}) {
        SCOPED_TRACE(c.address);
        const SOCKET s = Connecting(Address(c.address, 80));
        ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_CONNECT) == 1; }, std::chrono::seconds(30)));
        EXPECT_EQ(EventsOf(s), (std::vector<Event>{{s, FD_CONNECT, c.error}}));
        closesocket(s);
    }
}

TEST_F(SocketSelect, SendThatWouldBlockReenablesWrite) {
    std::atomic<bool> drain{false};
    std::atomic<std::size_t> total{0};
    ScriptedServer server("127.30.0.5", 0, [&](Peer& peer) {
        for (int i = 0; i < 2000 && !drain; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer.ReadUntil(std::string(1, '\x01'), std::chrono::seconds(20));
    });
    ASSERT_TRUE(server.Listening());
    const SOCKET s = Connecting(Address("127.30.0.5", server.Port()));
    ASSERT_TRUE(WaitFor(s, FD_WRITE));
    const std::string block(65536, 'b');
    int result = 0;
    for (int i = 0; i < 10000; ++i) {
        result = send(s, block.data(), static_cast<int>(block.size()), 0);
        if (result == SOCKET_ERROR) break;
        total += static_cast<std::size_t>(result);
    }
    ASSERT_EQ(result, SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(s, FD_WRITE), 1u) << "no room yet";
    drain = true;
    ASSERT_TRUE(WaitFor(s, FD_WRITE, 2));
    EXPECT_EQ(send(s, "\x01", 1, 0), 1);
    ASSERT_TRUE(server.WaitFinished(1));
    EXPECT_EQ(server.Received().at(0).size(), total + 1);
    closesocket(s);
}

TEST_F(SocketSelect, ListeningSocketAcceptsAndAcceptedSocketsInheritTheSelection) {
    const SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in at = Address("127.30.0.6", 0);
    ASSERT_EQ(bind(l, Sa(at), sizeof at), 0);
    // As the speed-check server selects: accept and close only.
    ASSERT_EQ(WSAAsyncSelect(l, window, WM_SOCKETEVENT, FD_ACCEPT | FD_CLOSE), 0);
    ASSERT_EQ(listen(l, 5), 0);
    sockaddr_in bound;
    int length = sizeof bound;
    ASSERT_EQ(getsockname(l, reinterpret_cast<sockaddr*>(&bound), &length), 0);

    // Two clients of our own, from addresses of their own.
    SOCKET clients[2];
    const char* from[2] = {"127.30.0.7", "127.30.0.8"};
    for (int i = 0; i < 2; ++i) {
        clients[i] = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in mine = Address(from[i], 0);
        ASSERT_EQ(bind(clients[i], Sa(mine), sizeof mine), 0);
        ASSERT_EQ(connect(clients[i], Sa(bound), sizeof bound), 0);  // blocking: not selected
    }
    ASSERT_TRUE(WaitFor(l, FD_ACCEPT));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(l, FD_ACCEPT), 1u) << "again only after accept";

    SOCKET accepted[2];
    for (int i = 0; i < 2; ++i) {
        if (i) {
            ASSERT_TRUE(WaitFor(l, FD_ACCEPT, 2));
        }
        sockaddr_in peer;
        int peerLength = sizeof peer;
        accepted[i] = accept(l, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        ASSERT_NE(accepted[i], INVALID_SOCKET);
        EXPECT_EQ(peerLength, 16);
        EXPECT_STREQ(inet_ntoa(peer.sin_addr), from[i]);
    }
    EXPECT_NE(accepted[0], accepted[1]);
    EXPECT_NE(accepted[0], l);

    // The first client sends data nobody reads, then closes; the second resets.
    ASSERT_EQ(send(clients[0], "unread", 6, 0), 6);
    closesocket(clients[0]);
    ASSERT_TRUE(WaitFor(accepted[0], FD_CLOSE));
    EXPECT_EQ(EventsOf(accepted[0]), (std::vector<Event>{{accepted[0], FD_CLOSE, 0}}));
    closesocket(clients[1]);
    ASSERT_TRUE(WaitFor(accepted[1], FD_CLOSE));
    for (SOCKET s : {l, accepted[0], accepted[1]}) EXPECT_EQ(closesocket(s), 0);
}

TEST_F(SocketSelect, ClosedSocketsLoseTheirEventsAndHandlesAreNeverReused) {
    const SOCKET a = Connecting(Address("127.30.0.9", 9));  // refused: its event may be queued already
    ASSERT_EQ(closesocket(a), 0);
    const SOCKET b = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(b, a);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(EventsOf(a).empty());

    char buf[4];
    const sockaddr_in to = Address("127.30.0.9", 9);
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"closesocket", [&] { return closesocket(a); }},
        {"send", [&] { return send(a, "x", 1, 0); }},
        {"recv", [&] { return recv(a, buf, 4, 0); }},
        {"connect", [&] { return connect(a, Sa(to), sizeof to); }},
        {"select", [&] { return WSAAsyncSelect(a, window, WM_SOCKETEVENT, FD_READ); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    }
    closesocket(b);
}

TEST_F(SocketSelect, DatagramsArriveAsReadEventsOneReceiveAtATime) {
    const SOCKET a = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in at = Address("127.30.0.10", 0);
    ASSERT_EQ(bind(a, Sa(at), sizeof at), 0);
    sockaddr_in bound;
    int length = sizeof bound;
    ASSERT_EQ(getsockname(a, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    ASSERT_EQ(WSAAsyncSelect(a, window, WM_SOCKETEVENT, FD_READ), 0);

    const SOCKET b = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in from = Address("127.30.0.11", 0);
    ASSERT_EQ(bind(b, Sa(from), sizeof from), 0);
    const std::string big(200, 'g');
    ASSERT_EQ(sendto(b, "hello", 5, 0, Sa(bound), sizeof bound), 5);
    ASSERT_EQ(sendto(b, big.data(), 200, 0, Sa(bound), sizeof bound), 200);

    ASSERT_TRUE(WaitFor(a, FD_READ));
    char buf[101] = {};
    sockaddr_in sender;
    int senderLength = sizeof sender;
    ASSERT_EQ(recvfrom(a, buf, 100, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_STREQ(inet_ntoa(sender.sin_addr), "127.30.0.11");
    // The second datagram is larger than the buffer: cut, and said so.
    ASSERT_TRUE(WaitFor(a, FD_READ, 2));
    EXPECT_EQ(recvfrom(a, buf, 100, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buf, 100), big.substr(0, 100));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Count(a, FD_READ), 2u);
    closesocket(a);
    closesocket(b);
}

TEST_F(SocketSelect, RefusedArgumentsSayWhy) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in ok = Address("127.30.0.12", 9);
    sockaddr_in otherFamily = ok;
    otherFamily.sin_family = 23;
    const int on = 1;
    char buf[4];
    const auto failed = [](SOCKET r) { return r == INVALID_SOCKET ? SOCKET_ERROR : 0; };
    struct Case {
        const char* name;
        std::function<int()> call;
        int error;
    };
    const Case cases[] = {
        {"socket of another family", [&] { return failed(socket(99, SOCK_STREAM, 0)); }, WSAEAFNOSUPPORT},
        {"socket of another type", [&] { return failed(socket(AF_INET, 3, 0)); }, WSAESOCKTNOSUPPORT},
        {"short address", [&] { return connect(s, Sa(ok), 8); }, WSAEFAULT},
        {"other family", [&] { return bind(s, Sa(otherFamily), sizeof otherFamily); }, WSAEAFNOSUPPORT},
        {"send unconnected", [&] { return send(s, "x", 1, 0); }, WSAENOTCONN},
        {"recv unconnected", [&] { return recv(s, buf, 4, 0); }, WSAENOTCONN},
        {"accept without listen", [&] { return failed(accept(s, nullptr, nullptr)); }, WSAEINVAL},
        {"unknown option", [&] { return setsockopt(s, SOL_SOCKET, 0x0080, reinterpret_cast<const char*>(&on), 4); },
         WSAENOPROTOOPT},
        {"unknown event bit", [&] { return WSAAsyncSelect(s, window, WM_SOCKETEVENT, 0x400); }, WSAEINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), 4), 0);
    closesocket(s);
}

TEST_F(SocketSelect, ReuseAddressLetsAServerRebindWhileOldConnectionsLinger) {
    // A server that closed its side first leaves the address in TIME_WAIT.
    const sockaddr_in at = Address("127.30.0.13", 4713);
    const auto serveOnce = [&](bool reuse) {
        const SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        if (reuse) setsockopt(l, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
        const int bound = bind(l, Sa(at), sizeof at);
        const int error = WSAGetLastError();
        if (bound == 0) {
            listen(l, 1);
            const SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
            connect(c, Sa(at), sizeof at);
            const SOCKET a = accept(l, nullptr, nullptr);
            closesocket(a);
            char b;
            recv(c, &b, 1, 0);
            closesocket(c);
        }
        closesocket(l);
        return bound == 0 ? 0 : error;
    };
    ASSERT_EQ(serveOnce(true), 0);
    EXPECT_EQ(serveOnce(false), WSAEADDRINUSE);
    EXPECT_EQ(serveOnce(true), 0);
}

TEST_F(SocketSelect, ServicesComeFromTheSystemDatabase) {
    struct Case {
        int port;
        const char* proto;
        const char* name;  // nullptr: none
    };
    for (const Case c : {Case{79, "tcp", "finger"}, Case{110, "tcp", "pop3"}, Case{43, nullptr, "whois"},
                         Case{19, "udp", "chargen"}, Case{64999, "tcp", nullptr}}) {
        SCOPED_TRACE(c.port);
        const servent* s = getservbyport(htons(static_cast<std::uint16_t>(c.port)), c.proto);
        if (!c.name) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(WSAGetLastError(), WSANO_DATA);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->s_name, c.name);
        EXPECT_EQ(ntohs(static_cast<std::uint16_t>(s->s_port)), c.port);
    }
}

TEST_F(SocketSelect, LastCleanupClosesTheSocketsLeftOpen) {
    ScriptedServer server("127.30.0.14", 0, [](Peer& peer) { peer.ReadUntilClosed(); });
    ASSERT_TRUE(server.Listening());
    const SOCKET s = Connecting(Address("127.30.0.14", server.Port()));
    ASSERT_TRUE(WaitFor(s, FD_WRITE));
    ASSERT_EQ(send(s, "left open", 9, 0), 9);
    ASSERT_EQ(WSACleanup(), 0);  // the fixture's start was the only one
    EXPECT_TRUE(server.WaitFinished(1)) << "the peer saw the connection end";
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);  // for the fixture's clean-up
}

// Idle sockets cost nothing: a reader that has not yet taken its data, a
// connection at rest, a listener with nobody calling. The poller may not spin
// while the user-interface thread sleeps; only CPU time is counted here.
TEST_F(SocketSelect, WaitingSocketsUseNoProcessorTime) {
    ScriptedServer server("127.30.0.15", 0, [](Peer& peer) {
        peer.Send("waiting");
        peer.ReadUntilClosed(std::chrono::seconds(20));
    });
    ASSERT_TRUE(server.Listening());
    const SOCKET s = Connecting(Address("127.30.0.15", server.Port()));
    ASSERT_TRUE(WaitFor(s, FD_READ));  // posted, and deliberately never received
    const SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in at = Address("127.30.0.16", 0);
    bind(l, Sa(at), sizeof at);
    WSAAsyncSelect(l, window, WM_SOCKETEVENT, FD_ACCEPT);
    listen(l, 1);

    const auto cpu = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    };
    const long before = cpu();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(cpu() - before, 150000L) << "microseconds of CPU while nothing happened";
    closesocket(s);
    closesocket(l);
}

// select sleeps until a socket is ready, hands back the ready ones, and ends
// when another thread closes the socket it waits on.
TEST_F(SocketSelect, SelectWaitsForReadinessAndWakesWhenTheSocketCloses) {
    std::atomic<bool> speak{false};
    ScriptedServer server("127.30.0.20", 0, [&](Peer& peer) {
        while (!speak) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        peer.Send("x");
        peer.ReadUntilClosed();
    });
    ASSERT_TRUE(server.Listening());
    const SOCKET s = Connecting(Address("127.30.0.20", server.Port()));
    ASSERT_TRUE(WaitFor(s, FD_CONNECT));
    const auto only = [](SOCKET socket) {
        platform::fd_set set;
        set.fd_count = 1;
        set.fd_array[0] = socket;
        return set;
    };
    platform::timeval wait;
    wait.tv_usec = 200'000;

    // Nothing to read: the connected socket is only writable.
    platform::fd_set readable = only(s), writable = only(s);
    EXPECT_EQ(select(0, &readable, &writable, nullptr, &wait), 1);
    EXPECT_EQ(readable.fd_count, 0u);
    ASSERT_EQ(writable.fd_count, 1u);
    EXPECT_EQ(writable.fd_array[0], s);
    // Waiting for data runs the whole time-out out.
    readable = only(s);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &wait), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(190));
    EXPECT_EQ(readable.fd_count, 0u);
    // Data ends a wait without a time-out.
    speak = true;
    readable = only(s);
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(readable.fd_count, 1u);
    char c = 0;
    EXPECT_EQ(recv(s, &c, 1, 0), 1);

    // Closed by another thread meanwhile: the wait ends (ready, or the handle
    // already gone), long before its time-out.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closesocket(s);
    });
    readable = only(s);
    platform::timeval longWait;
    longWait.tv_sec = 30;
    EXPECT_NE(select(0, &readable, nullptr, nullptr, &longWait), 0);
    closer.join();

    // Refusals.
    readable = only(s);
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    platform::fd_set none;
    EXPECT_EQ(select(0, &none, nullptr, nullptr, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}
