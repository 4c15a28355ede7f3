// SPDX-License-Identifier: GPL-3.0-or-later
// The throughput tools' costs, run by bench/throughput.sh (each case skips
// unless the script gives it what it needs):
// - SpeedCheckRate: Speed Check reading from a server copy of the program,
//   its rate taken from its own readout;
// - ClickLatency: a real click on Network Time's "Get Time" (xdotool, on an X
//   display), timed until its request reaches a time server here, with and
//   without a full-speed transfer in Speed Check;
// - IdleCpu: the program's CPU time over 60 s with its server listening and
//   every tool open.
#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>

#include <sys/resource.h>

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
#include "tests/support/datagram_server.h"
#include "tests/support/pump.h"
#include "throughput/network_time.h"
#include "throughput/speed_check.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
using Clock = std::chrono::steady_clock;

namespace {

const char* Env(const char* name) { return std::getenv(name); }

double CpuSeconds() {
    ::rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const ::timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

struct Sockets {
    Sockets() {
        WSADATA data;
        WSAStartup(0x0101, &data);
    }
    ~Sockets() { WSACleanup(); }
};

HWND OpenSpeedCheck() {
    const HWND dialog = CreateDialogParamA(Instance(), IDD_SPEED, 0, throughput::SpeedCheckProc, 0);
    shell::SetToolSlot(IDD_SPEED, dialog);
    return dialog;
}

bool StartMeasuring(HWND dialog, const char* host) {
    TypeText(dialog, IDC_SPEED_HOST, host);
    Click(dialog, IDC_SPEED_START);
    return PumpUntil([&] { return Text(dialog, IDC_STATUS) == "Connected."; });
}

// The next tick's readout, in MB/s (10^6 bytes).
double NextRate(HWND dialog) {
    SetDlgItemTextA(dialog, IDC_SPEED_RATE, "");
    PumpUntil([&] { return !Text(dialog, IDC_SPEED_RATE).empty(); }, std::chrono::seconds(10));
    return std::atof(Text(dialog, IDC_SPEED_RATE).c_str()) * 1024 / 1e6;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

TEST(ThroughputBench, SpeedCheckRate) {
    const char* host = Env("TAVRIX_BENCH_HOST");
    if (!host) GTEST_SKIP() << "run by bench/throughput.sh";
    Sockets sockets;
    const HWND dialog = OpenSpeedCheck();
    ASSERT_TRUE(StartMeasuring(dialog, host));
    // The first tick holds the start of the stream; the next five, 10 s.
    NextRate(dialog);
    std::vector<double> rates;
    for (int i = 0; i < 5; ++i) rates.push_back(NextRate(dialog));
    double sum = 0;
    for (double r : rates) sum += r;
    std::printf("speedcheck %.1f MB/s (ticks:", sum / static_cast<double>(rates.size()));
    for (double r : rates) std::printf(" %.1f", r);
    std::printf(")\n");
    DestroyWindow(dialog);
}

TEST(ThroughputBench, ClickLatency) {
    const char* host = Env("TAVRIX_BENCH_HOST");
    const char* timeServer = Env("TAVRIX_BENCH_TIME_SERVER");
    if (!host || !timeServer || !Env("DISPLAY")) GTEST_SKIP() << "run by bench/throughput.sh";
    Sockets sockets;
    ScriptedDatagramServer server(timeServer, 37);
    ASSERT_TRUE(server.Bound());
    const HWND time = CreateDialogParamA(Instance(), IDD_TIME, 0, throughput::NetworkTimeProc, 0);
    TypeText(time, IDC_TIME_HOST, timeServer);
    PumpFor(std::chrono::milliseconds(500));
    QWidget* button = Widget(time, IDC_TIME_GET);
    const QPoint at = button->mapToGlobal(button->rect().center());
    const std::string click = "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";

    // Clicks from a thread of their own while this one runs the loop; each is
    // timed from just before xdotool starts to the request's arrival.
    const auto clicks = [&](int count) {
        std::vector<double> ms;
        std::atomic<bool> done{false};
        std::thread clicker([&] {
            for (int i = 0; i < count; ++i) {
                server.Queue({{std::string("\x83\xAA\x7E\x80", 4)}});
                const std::size_t before = server.Arrivals().size();
                const auto t0 = Clock::now();
                if (const int rc = std::system(click.c_str()); rc != 0) {
                    std::printf("  xdotool failed (%d)\n", rc);
                    break;
                }
                const auto deadline = t0 + std::chrono::seconds(10);
                while (server.Arrivals().size() == before && Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto arrivals = server.Arrivals();
                if (arrivals.size() > before)
                    ms.push_back(std::chrono::duration<double, std::milli>(arrivals.back() - t0).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            done = true;
        });
        PumpUntil([&] { return done.load(); }, std::chrono::seconds(count * 12));
        clicker.join();
        return ms;
    };
    const auto report = [](const char* what, const std::vector<double>& ms) {
        std::printf("click %s: median %.1f ms, max %.1f ms over %zu clicks\n", what, Median(ms),
                    ms.empty() ? -1.0 : *std::max_element(ms.begin(), ms.end()), ms.size());
    };
    report("idle", clicks(10));

    // Beside Network Time, not over its button.
    const HWND speed = OpenSpeedCheck();
    MoveWindow(speed, 600, 400, 300, 200, TRUE);
    ASSERT_TRUE(StartMeasuring(speed, host));
    PumpFor(std::chrono::seconds(1));
    report("during a full-speed transfer", clicks(10));
    std::printf("  (Speed Check showed %.1f MB/s meanwhile)\n", NextRate(speed));
    DestroyWindow(speed);
    DestroyWindow(time);
}

TEST(ThroughputBench, IdleCpu) {
    if (!Env("TAVRIX_BENCH_IDLE")) GTEST_SKIP() << "run by bench/throughput.sh";
    ResetQuit();
    const HWND main = app::CreateMainWindow(Instance());
    ASSERT_TRUE(PumpUntil([&] {
        char title[32] = {};
        GetWindowTextA(main, title, sizeof title);
        return std::string(title) == "Tavrix *";
    }));
    for (const int command : {IDC_HOSTLOOKUP, IDC_TRACEROUTE, IDC_PING, IDC_WINSOCK, IDC_TIME, IDC_FINGER, IDC_WHOIS,
                              IDC_SCANNER, IDC_LISTENER, IDC_MAILCHECK, IDC_CONNECT, IDM_SPEEDCHECK})
        SendMessageA(main, WM_COMMAND, static_cast<WPARAM>(command), 0);
    PumpFor(std::chrono::seconds(1));
    // The loop as the program runs it, blocked in GetMessage; a thread
    // closes the main window after the minute.
    const double before = CpuSeconds();
    double after = 0;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        after = CpuSeconds();
        PostMessageA(main, WM_COMMAND, IDM_FILE_CLOSE, 0);
    });
    MSG msg;
    while (GetMessageA(&msg, 0, 0, 0)) shell::RouteMessage(msg);
    closer.join();
    std::printf("idle cpu %.3f s over 60 s\n", after - before);
}
