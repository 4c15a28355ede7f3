// SPDX-License-Identifier: GPL-3.0-or-later
// What a user's click costs while a name lookup waits on a name server that
// holds its answer back, run by bench/lookup.sh: a real click (xdotool, on an
// X display) on a button of the main window, timed until the tool it opens
// is there,
// - while the main window's lookup of its own name waits (at start-up), and
// - while Network Time's lookup of its server's name waits.
// Each skips unless the script gives it what it needs.
#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "platform/sockets.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/port_peers.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Clicks `button` of the main window `count` times from a thread of its own
// while this one runs the loop; each click is timed from just before xdotool
// starts until `tool` is open, which is then closed again.
std::vector<double> ClicksOpening(HWND main, int button, int tool, int count) {
    QWidget* widget = Widget(main, button);
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    const std::string click = "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        std::atomic<bool> started{false};
        Clock::time_point t0;
        std::thread clicker([&] {
            t0 = Clock::now();
            started = true;
            if (std::system(click.c_str()) != 0) std::printf("  xdotool failed\n");
        });
        const bool opened = PumpUntil([&] { return shell::ToolSlot(tool) != 0; }, std::chrono::seconds(30));
        const auto t1 = Clock::now();
        clicker.join();
        if (opened && started) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (const HWND open = shell::ToolSlot(tool)) SendMessageA(open, WM_CLOSE, 0, 0);
        PumpFor(std::chrono::milliseconds(200));
    }
    return ms;
}

void Report(const char* what, const std::vector<double>& ms, int count) {
    std::printf("click %s: median %.1f ms, max %.1f ms over %zu of %d clicks\n", what, Median(ms),
                ms.empty() ? -1.0 : *std::max_element(ms.begin(), ms.end()), ms.size(), count);
}

}  // namespace

TEST(LookupBench, ClickDuringAHeldLookup) {
    const char* resolver = std::getenv("TAVRIX_BENCH_RESOLVER");
    if (!resolver || !std::getenv("DISPLAY")) GTEST_SKIP() << "run by bench/lookup.sh";
    constexpr int kClicks = 10;
    HeldDnsServer dns(resolver, "127.62.0.9");
    ASSERT_TRUE(dns.Listening());
    ResetQuit();
    const HWND main = app::CreateMainWindow(Instance());
    RECT r{};
    GetWindowRect(main, &r);
    MoveWindow(main, 40, 40, r.right - r.left, r.bottom - r.top, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return dns.Queries() > 0; })) << "the main window's lookup never asked";
    PumpFor(std::chrono::milliseconds(300));
    Report("on Host Lookup while the main window's own name is looked up",
           ClicksOpening(main, IDC_HOSTLOOKUP, IDD_RESOLVER, kClicks), kClicks);
    std::printf("  (address field meanwhile: \"%s\")\n", Text(main, IDC_LOCAL_IP).c_str());

    SendMessageA(main, WM_COMMAND, IDC_TIME, 0);
    const HWND time = shell::ToolSlot(IDD_TIME);
    ASSERT_NE(time, 0u);
    GetWindowRect(time, &r);
    MoveWindow(time, 500, 40, r.right - r.left, r.bottom - r.top, TRUE);
    const int asked = dns.Queries();
    TypeText(time, IDC_TIME_HOST, "held.test");
    Click(time, IDC_TIME_GET);
    ASSERT_TRUE(PumpUntil([&] { return dns.Queries() > asked; })) << "Network Time's lookup never asked";
    Report("on Finger while Network Time looks its server up",
           ClicksOpening(main, IDC_FINGER, IDD_FINGER, kClicks), kClicks);
    std::printf("  (Get Time meanwhile: %s)\n", Enabled(time, IDC_TIME_GET) ? "enabled" : "greyed out");
    DestroyWindow(main);
    PumpUntil([] { return QuitSeen(); });
}
