// SPDX-License-Identifier: GPL-3.0-or-later
// The speed-check server as its clients meet it: real TCP clients on
// addresses of their own (127.40.0.x) inside a network namespace per test.
#include <sys/resource.h>

#include <chrono>

#include "resources/ids.h"
#include "tests/support/netns.h"
#include "tests/support/scripted_server.h"
#include "tests/support/star_reader.h"
#include "tests/throughput/throughput_test.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

constexpr const char* kServer = "127.40.0.1";

NamespaceSetup ServerNet() {
    NamespaceSetup net;
    net.hosts = HostsNaming(kServer);
    return net;
}

double CpuSeconds() {
    ::rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const ::timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

TEST(SpeedServer, ServesStarsToOneClientAtATimeAndRefreshLeavesTheTransferAlone) {
    TAVRIX_IN_NETNS(ServerNet());
    MainUnderTest main;
    EXPECT_EQ(throughput::SpeedServerDialog(), 0u);

    StarReader first(kServer, "127.40.0.7");
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(PumpUntil([&] { return first.Bytes() > 4'000'000; }));
    const HWND window = throughput::SpeedServerDialog();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(Title(window), "Speed Check Server");
    EXPECT_EQ(Text(window, IDC_STATUS), "Incoming connection from: 127.40.0.7");

    // A second client is let go at once, without a byte; the first goes on.
    StarReader second(kServer, "127.40.0.8");
    ASSERT_TRUE(PumpUntil([&] { return second.Ended(); }));
    EXPECT_EQ(second.Bytes(), 0u);
    const std::uint64_t before = first.Bytes();
    ASSERT_TRUE(PumpUntil([&] { return first.Bytes() > before + 4'000'000; }));
    EXPECT_EQ(throughput::SpeedServerDialog(), window);

    // Refresh closes the listener and sets it up again; the transfer goes on.
    SendMessageA(main, WM_COMMAND, IDM_REFRESH, 0);
    const std::uint64_t atRefresh = first.Bytes();
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));
    ASSERT_TRUE(PumpUntil([&] { return first.Bytes() > atRefresh + 4'000'000; }));
    EXPECT_FALSE(first.Ended());
    EXPECT_EQ(Title(main), "Tavrix *");

    // The client leaving takes the window away.
    first.Close();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
    EXPECT_FALSE(throughput::SpeedServerBusy());
    EXPECT_TRUE(first.OnlyStars());

    // The listener set up after Refresh serves the next client, although
    // connections the server closed still linger on port 19.
    StarReader third(kServer, "127.40.0.9");
    ASSERT_TRUE(PumpUntil([&] { return third.Bytes() > 1'000'000; }));
    EXPECT_EQ(Text(throughput::SpeedServerDialog(), IDC_STATUS), "Incoming connection from: 127.40.0.9");
    // Closing the main window ends the transfer; the window, which has no
    // owner, stays until the process ends.
    const HWND last = throughput::SpeedServerDialog();
    main.Close();
    ASSERT_TRUE(PumpUntil([&] { return third.Ended(); }));
    EXPECT_TRUE(third.OnlyStars());
    EXPECT_TRUE(IsWindow(last));
    DestroyWindow(last);
}

// The server takes IPv6 clients on the same port, and its window names each
// client in its own family: an IPv6 address of 39 characters whole.
TEST(SpeedServer, ServesIpv6ClientsAndNamesThemWhole) {
    NamespaceSetup net = ServerNet();
    net.setUp = [](const std::string& ns) {
        ASSERT_EQ(0, Sh("ip -n " + ns + " -6 addr add fd40:ffff:ffff:ffff:ffff:ffff:ffff:fff7/128 dev lo nodad"));
    };
    TAVRIX_IN_NETNS(net);
    MainUnderTest main;
    ASSERT_TRUE(PumpUntil([&] { return Title(main) == "Tavrix *"; }));
    StarReader six("::1", "fd40:ffff:ffff:ffff:ffff:ffff:ffff:fff7");
    ASSERT_TRUE(six.Connected());
    ASSERT_TRUE(PumpUntil([&] { return six.Bytes() > 1'000'000; }));
    const HWND window = throughput::SpeedServerDialog();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(Text(window, IDC_STATUS), "Incoming connection from: fd40:ffff:ffff:ffff:ffff:ffff:ffff:fff7");
    EXPECT_TRUE(ShowsWhole(window, IDC_STATUS));
    six.Close();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
    StarReader four(kServer, "127.40.0.7");
    ASSERT_TRUE(PumpUntil([&] { return four.Bytes() > 1'000'000; }));
    EXPECT_EQ(Text(throughput::SpeedServerDialog(), IDC_STATUS), "Incoming connection from: 127.40.0.7");
    four.Close();
    main.Close();
}

// The sender of a client that stopped reading waits in the kernel; closing
// the server window still ends that connection, even when the next client is
// served before the waiting sender wakes up.
TEST(SpeedServer, ClosingTheServerWindowEndsTheConnectionEvenWhileTheSenderWaits) {
    TAVRIX_IN_NETNS(ServerNet());
    MainUnderTest main;
    StarReader reader(kServer, "127.40.0.7");
    ASSERT_TRUE(PumpUntil([&] { return reader.Bytes() > 1'000'000; }));
    reader.Pause(true);
    PumpFor(std::chrono::milliseconds(500));
    const HWND window = throughput::SpeedServerDialog();
    CloseBox(window);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(throughput::SpeedServerBusy());

    StarReader next(kServer, "127.40.0.8");
    ASSERT_TRUE(PumpUntil([&] { return next.Bytes() > 1'000'000; }));
    const HWND nextWindow = throughput::SpeedServerDialog();
    EXPECT_NE(nextWindow, window);
    EXPECT_EQ(Text(nextWindow, IDC_STATUS), "Incoming connection from: 127.40.0.8");
    reader.Pause(false);
    ASSERT_TRUE(PumpUntil([&] { return reader.Ended(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(reader.OnlyStars());
    EXPECT_FALSE(next.Ended());

    main.Close();
    ASSERT_TRUE(PumpUntil([&] { return next.Ended(); }));
    DestroyWindow(nextWindow);
}

TEST(SpeedServer, PortTakenLeavesTheTitleAloneAndOpensNoWindow) {
    TAVRIX_IN_NETNS(ServerNet());
    // Another program on port 19 of every address, which says nothing.
    ScriptedServer other("0.0.0.0", 19, [](Peer& peer) { peer.ReadUntilClosed(std::chrono::seconds(2)); });
    ASSERT_TRUE(other.Listening());
    MainUnderTest main(false);
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));
    StarReader client(kServer, "127.40.0.7");
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(Title(main), "Tavrix");
    EXPECT_EQ(throughput::SpeedServerDialog(), 0u);
    EXPECT_EQ(client.Bytes(), 0u);
    main.Close();
}

// Retrying every send at once would keep a core busy for as long as a slow
// client reads; waiting for room costs next to nothing. The bound is far
// above what waiting costs and far below a spinning sender's full core.
TEST(SpeedServer, SlowReaderDoesNotMakeTheSenderSpin) {
    TAVRIX_IN_NETNS(ServerNet());
    MainUnderTest main;
    StarReader reader(kServer, "127.40.0.7");
    reader.SetPace(1'000'000);
    ASSERT_TRUE(PumpUntil([&] { return reader.Bytes() > 200'000; }));
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    PumpFor(std::chrono::seconds(3));
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    EXPECT_LT(cpu, 0.3 * wall) << cpu << " s of CPU in " << wall << " s";
    EXPECT_FALSE(reader.Ended());
    EXPECT_TRUE(reader.OnlyStars());
    const HWND window = throughput::SpeedServerDialog();
    reader.Close();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
    main.Close();
}
