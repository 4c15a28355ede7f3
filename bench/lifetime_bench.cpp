// SPDX-License-Identifier: GPL-3.0-or-later
// What windows that come and go cost for good, run by bench/lifetime.sh:
// - Connections: 1,000 connections to the speed-check server, each showing
//   its window and taking it away again (the client leaves, or every third
//   time the user closes the window);
// - OpenClose: 1,000 opens and closes of the tools, each closed in turn by
//   its close box, Esc, its own Close or Cancel button where it has one, or
//   with the main window (File, Close).
// Each prints the program's resident size and its count of windows and
// widgets after a first 50 rounds (what Qt keeps for good) and after 1,000
// more (TAVRIX_BENCH_TIMES), which should be where they started.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/star_reader.h"
#include "tests/throughput/throughput_test.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

const int kTimes = std::getenv("TAVRIX_BENCH_TIMES") ? std::atoi(std::getenv("TAVRIX_BENCH_TIMES")) : 1000;
constexpr const char* kServer = "127.43.0.1";

NamespaceSetup Net() {
    NamespaceSetup net;
    net.hosts = HostsNaming(kServer);
    return net;
}

struct Sample {
    double residentMb;
    qsizetype windows;
    qsizetype widgets;
};

Sample Measure() {
    PumpFor(std::chrono::milliseconds(50));
    // Memory the allocator keeps for reuse is not the program's growth.
    ::malloc_trim(0);
    return {static_cast<double>(ResidentBytes()) / (1024.0 * 1024.0), QApplication::topLevelWidgets().size(),
            QApplication::allWidgets().size()};
}

// Rounds before the first sample: every tool opened and closed every way, and
// the program started again, so that what Qt and the program keep for good
// (fonts, caches) is made.
constexpr int kWarmUp = 50;

void Report(const char* what, const Sample& first, const Sample& last) {
    std::printf("%s: resident %.1f MB after %d rounds, %.1f MB after %d more (%+.1f MB); windows %lld -> %lld, "
                "widgets %lld -> %lld\n",
                what, first.residentMb, kWarmUp, last.residentMb, kTimes, last.residentMb - first.residentMb,
                static_cast<long long>(first.windows), static_cast<long long>(last.windows),
                static_cast<long long>(first.widgets), static_cast<long long>(last.widgets));
    std::fflush(stdout);
}

// The tools as the main window opens them, and the ways each closes besides
// its close box: Esc, its own Close or Cancel button.
struct Tool {
    int command;
    int slot;
    bool escCloses;
    int button;  // 0: none
};
const Tool kTools[] = {
    {IDC_HOSTLOOKUP, IDD_RESOLVER, false, IDC_CLOSE},
    {IDC_PING, IDD_PING, false, 0},
    {IDC_TRACEROUTE, IDD_TRACEROUTE, false, 0},
    {IDC_WINSOCK, IDD_WINSOCK, false, IDC_CLOSE},
    {IDC_TIME, IDD_TIME, true, IDCANCEL},
    {IDC_FINGER, IDD_FINGER, false, 0},
    {IDC_WHOIS, IDD_WHOIS, false, 0},
    {IDC_SCANNER, IDD_SCANNER, false, 0},
    {IDC_LISTENER, IDD_LISTENER, false, 0},
    {IDC_MAILCHECK, IDD_MAILCHECK, false, 0},
    {IDC_CONNECT, IDD_CONNECT, false, 0},
};

void Close(const Tool& t, HWND tool, int way) {
    if (way % 3 == 1 && t.escCloses)
        PressKeyIn(tool, Qt::Key_Escape);
    else if (way % 3 == 2 && t.button)
        MouseClick(tool, t.button);
    else
        CloseBox(tool);
}

void ChooseFileClose(HWND main) {
    auto* bar = Frame(main)->findChild<QMenuBar*>();
    for (QAction* menu : bar->actions())
        if (menu->text() == "File")
            for (QAction* item : menu->menu()->actions())
                if (item->text() == "Close") item->trigger();
}

}  // namespace

TEST(LifetimeBench, Connections) {
    if (!std::getenv("TAVRIX_BENCH")) GTEST_SKIP() << "run by bench/lifetime.sh";
    TAVRIX_IN_NETNS(Net());
    MainUnderTest main;
    Sample first{};
    for (int i = 0; i < kWarmUp + kTimes; ++i) {
        if (i == kWarmUp) first = Measure();
        StarReader client(kServer, "127.43.0.7");
        ASSERT_TRUE(PumpUntil([] { return IsWindow(throughput::SpeedServerDialog()) != FALSE; }));
        const HWND window = throughput::SpeedServerDialog();
        if (i % 3 == 2)
            CloseBox(window);
        else
            client.Close();
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window) && !throughput::SpeedServerBusy(); }));
    }
    Report("connections", first, Measure());
}

TEST(LifetimeBench, OpenClose) {
    if (!std::getenv("TAVRIX_BENCH")) GTEST_SKIP() << "run by bench/lifetime.sh";
    TAVRIX_IN_NETNS(Net());
    auto main = std::make_unique<MainUnderTest>();
    Sample first{};
    for (int i = 0; i < kWarmUp + kTimes; ++i) {
        if (i == kWarmUp) first = Measure();
        const Tool& t = kTools[static_cast<std::size_t>(i) % std::size(kTools)];
        MouseClick(*main, t.command);
        const HWND tool = shell::ToolSlot(t.slot);
        ASSERT_TRUE(IsWindow(tool));
        if (i % 50 == 49) {
            // With the main window (File, Close), and the program again.
            ChooseFileClose(*main);
            ASSERT_TRUE(PumpUntil([] { return QuitSeen(); }));
            main = std::make_unique<MainUnderTest>();
        } else {
            Close(t, tool, i / static_cast<int>(std::size(kTools)));
        }
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(tool); }));
    }
    Report("opens and closes", first, Measure());
}
