// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, address conversion, error numbers and asynchronous host lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sockets.h"
#include "platform/window.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace tavrix_test;

TEST(Sockets, StartupIsCountedAndVersionChecked) {
    WSADATA data;
    EXPECT_EQ(WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 257);
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    EXPECT_EQ(data.wVersion, 257);
    EXPECT_EQ(WSACleanup(), 0);
    char name[256];
    EXPECT_EQ(platform::gethostname(name, static_cast<int>(sizeof name)), 0) << "one start is still in force";
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(platform::gethostname(name, static_cast<int>(sizeof name)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(Sockets, InetAddrAcceptsWhatInetAtonAccepts) {
    struct Case {
        const char* text;
        const char* dotted;  // nullptr: rejected
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"127.1", "127.0.0.1"},      {"0x7f.1", "127.0.0.1"},
        {"0177.0.0.01", "127.0.0.1"}, {"10.257", "10.0.1.1"},     {"2130706433", "127.0.0.1"},
        {"1.2.3.4 trailing", "1.2.3.4"}, {"example.com", nullptr}, {"", nullptr},
        {"1.2.3.256", nullptr},        {"255.255.255.255", nullptr}, {"1..2", nullptr},
    };
    for (const Case& c : cases) {
        const std::uint32_t a = inet_addr(c.text);
        if (!c.dotted) {
            EXPECT_EQ(a, INADDR_NONE) << c.text;
            continue;
        }
        EXPECT_STREQ(inet_ntoa(in_addr{a}), c.dotted) << c.text;
    }
}

TEST(Sockets, ErrnoAndResolverErrorsMapToWindowsSocketsNumbers) {
    EXPECT_EQ(WsaErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(WsaErrorFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(WsaErrorFromErrno(EHOSTUNREACH), 10065);
    EXPECT_EQ(WsaErrorFromErrno(ECONNRESET), 10054);
    EXPECT_EQ(WsaErrorFromErrno(EADDRINUSE), 10048);
    EXPECT_EQ(WsaErrorFromHerrno(1), 11001);
    EXPECT_EQ(WsaErrorFromHerrno(2), 11002);
    EXPECT_EQ(WsaErrorFromHerrno(3), 11003);
    EXPECT_EQ(WsaErrorFromHerrno(4), 11004);
}

namespace {
struct LookupResult {
    bool done = false;
    LPARAM lParam = 0;
    WPARAM task = 0;
};
LookupResult g_result;
constexpr UINT kDone = WM_USER + 1;

LRESULT CatchProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kDone) g_result = LookupResult{true, lParam, wParam};
    return 0;
}
}  // namespace

// A host with more addresses and aliases than a 1024-byte entry holds fails
// cleanly with WSAENOBUFS; every lookup that fits is packed with all of them.
TEST(Sockets, AsyncLookupPacksEverythingOrFailsCleanly) {
    std::string hosts = "127.0.0.1 localhost\n";
    for (int i = 1; i <= 6; ++i) hosts += "10.9.0." + std::to_string(i) + " six.test six-alias" + std::to_string(i) + "\n";
    std::string manyAliases = "10.8.0.1 big.test";
    for (int i = 0; i < 60; ++i) manyAliases += " a-rather-long-alias-name-number-" + std::to_string(i) + ".test";
    hosts += manyAliases + "\n";
    NamespaceSetup net;
    net.hosts = hosts;
    TAVRIX_IN_NETNS(net);

    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    static const DialogTemplate kT[] = {{1, "catcher", "Catcher", 0, 10, 10, "MS Sans Serif", 8, 0, 0, {}}};
    static const ResourceModule kM{kT, {}, {}, {}};
    const HINSTANCE inst = RegisterModule(kM);
    WNDCLASSEXA wc;
    wc.lpfnWndProc = CatchProc;
    wc.lpszClassName = "Catcher";
    RegisterClassExA(&wc);
    const HWND w = CreateDialogParamA(inst, 1, 0, nullptr, 0);
    ASSERT_NE(w, 0u);

    HostEntryBuffer buf;
    g_result = {};
    const HANDLE task = WSAAsyncGetHostByName(w, kDone, "six.test", buf.bytes, MAXGETHOSTSTRUCT);
    ASSERT_NE(task, 0u);
    ASSERT_TRUE(PumpUntil([] { return g_result.done; }));
    EXPECT_EQ(g_result.task, task);
    ASSERT_EQ(WSAGETASYNCERROR(g_result.lParam), 0);
    const hostent* e = buf.entry();
    EXPECT_STREQ(e->h_name, "six.test");
    int addresses = 0;
    for (char** a = e->h_addr_list; *a; ++a) {
        in_addr ia;
        std::memcpy(&ia.s_addr, *a, 4);
        EXPECT_EQ(std::string(inet_ntoa(ia)), "10.9.0." + std::to_string(++addresses));
        EXPECT_GE(*a, buf.bytes);
        EXPECT_LT(*a, buf.bytes + MAXGETHOSTSTRUCT);
    }
    EXPECT_EQ(addresses, 6);

    g_result = {};
    std::memset(buf.bytes, 0x5A, sizeof buf.bytes);
    ASSERT_NE(WSAAsyncGetHostByName(w, kDone, "big.test", buf.bytes, MAXGETHOSTSTRUCT), 0u);
    ASSERT_TRUE(PumpUntil([] { return g_result.done; }));
    EXPECT_EQ(WSAGETASYNCERROR(g_result.lParam), WSAENOBUFS);
    EXPECT_GT(WSAGETASYNCBUFLEN(g_result.lParam), MAXGETHOSTSTRUCT) << "the reply tells how much was needed";
    EXPECT_EQ(static_cast<unsigned char>(buf.bytes[0]), 0x5A) << "nothing was written";

    // A cancelled request never reports.
    g_result = {};
    const HANDLE cancelled = WSAAsyncGetHostByName(w, kDone, "six.test", buf.bytes, MAXGETHOSTSTRUCT);
    WSACancelAsyncRequest(cancelled);
    PumpFor(300ms);
    EXPECT_FALSE(g_result.done);

    // Without a started Windows Sockets, the request is refused at once.
    WSACleanup();
    EXPECT_EQ(WSAAsyncGetHostByName(w, kDone, "six.test", buf.bytes, MAXGETHOSTSTRUCT), 0u);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    DestroyWindow(w);
}
