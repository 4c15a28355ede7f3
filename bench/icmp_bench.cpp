// SPDX-License-Identifier: GPL-3.0-or-later
// Ping's round-trip times against iputils ping over a slow link, on each of
// its three ways (datagram socket, raw socket, the privileged helper), the
// wall time of a trace to the host three hops away, and the helper's CPU time
// per probe. Run by bench/icmp.sh (as root:
// the network is made of namespaces of its own).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "icmp/ping.h"
#include "icmp/traceroute.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "probe/protocol.h"
#include "tests/icmp/driving.h"
#include "tests/probe/helper_session.h"
#include "tests/support/routed.h"
#include "tests/support/unprivileged.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;
using Clock = std::chrono::steady_clock;

namespace {

int Count() {
    const char* n = std::getenv("TAVRIX_BENCH_COUNT");
    return n ? std::max(1, std::atoi(n)) : 40;
}

int DelayMs() {
    const char* d = std::getenv("TAVRIX_BENCH_DELAY_MS");
    return d ? std::max(0, std::atoi(d)) : 20;
}

struct Sample {
    double mean = -1;             // as reported: Ping's average line, iputils' summary
    std::vector<double> values;   // one per answered request
    double median() const {
        if (values.empty()) return -1;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

// What Ping writes: one line per try and its "Average Time = %.2f ms".
Sample PingRun(int count, const char* host) {
    HWND dialog = OpenTool(IDD_PING, icmp::PingProc);
    TypeText(dialog, IDC_PING_HOST, host);
    TypeText(dialog, IDC_PING_COUNT, std::to_string(count));
    Click(dialog, IDC_PING_BUTTON);
    EXPECT_TRUE(PumpUntil([&] { return EndsWithCopyHint(dialog) && Idle(dialog, IDC_PING_BUTTON, "Ping"); },
                          std::chrono::seconds(count * 6 + 10)));
    Sample s;
    for (const std::string& line : Lines(dialog)) {
        int attempt = 0, rtt = 0;
        if (std::sscanf(line.c_str(), "Try %d :  %*[0-9a-f.:],\tRoundTrip Time = %d ms", &attempt, &rtt) == 2)
            s.values.push_back(rtt);
        std::sscanf(line.c_str(), "Average Time = %lf ms", &s.mean);
        EXPECT_EQ(line.find("Ping Failed"), std::string::npos) << line;
    }
    DestroyWindow(dialog);
    return s;
}

// iputils ping, paced like the tool (one request every 500 ms), started now
// so that both measure the link at the same time; `ping -6` for IPv6.
FILE* StartIputils(int count, const char* host, bool v6) {
    const std::string command = std::string("ping ") + (v6 ? "-6 " : "") + "-n -c " + std::to_string(count) +
                                " -i 0.5 " + host + " 2>&1";
    return ::popen(command.c_str(), "r");
}

// Its per-reply times and the mean of its summary, once it is done.
Sample IputilsRun(FILE* out) {
    Sample s;
    if (!out) return s;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        double min = 0, max = 0, mdev = 0, time = 0;
        if (const char* t = std::strstr(line, "time="); t && std::sscanf(t, "time=%lf", &time) == 1)
            s.values.push_back(time);
        std::sscanf(line, "rtt min/avg/max/mdev = %lf/%lf/%lf/%lf ms", &min, &s.mean, &max, &mdev);
    }
    ::pclose(out);
    return s;
}

// Runs the loop until the trace has ended, looking after every message and
// at least every millisecond (the tests' pump looks every 20 ms).
Clock::time_point PumpUntilTraced(HWND dialog) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (EndsWithCopyHint(dialog) && Idle(dialog, IDC_TRACE_BUTTON, "Trace Route to Host")) return Clock::now();
        MSG msg;
        if (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE))
            shell::RouteMessage(msg);
        else
            WaitMessageTimeout(1);
    }
    ADD_FAILURE() << "the trace did not end";
    return Clock::now();
}

// Milliseconds from the press of the button to the trace's last line.
double TraceWallMs(HWND dialog) {
    TypeText(dialog, IDC_TRACE_HOST, kFarHost);
    const Clock::time_point start = Clock::now();
    Click(dialog, IDC_TRACE_BUTTON);
    const double ms = std::chrono::duration<double, std::milli>(PumpUntilTraced(dialog) - start).count();
    const auto lines = Lines(dialog);
    EXPECT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.size() > 5 ? lines[5] : "", "Host reached in 3 hops.");
    for (const std::string& line : lines) EXPECT_EQ(line.find("Timed out"), std::string::npos);
    return ms;
}

void Traces(const char* network) {
    HWND dialog = OpenTool(IDD_TRACEROUTE, icmp::TracerouteProc);
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back(TraceWallMs(dialog));
    std::sort(times.begin(), times.end());
    std::printf("trace to the 3-hop host, %s: wall time min %.1f ms, median %.1f ms, max %.1f ms (10 traces)\n",
                network, times.front(), times[times.size() / 2], times.back());
    DestroyWindow(dialog);
}

enum class Way { Datagram, Raw, Helper };

const char* WayName(Way way) { return way == Way::Datagram ? "datagram:" : way == Way::Raw ? "raw:" : "helper:"; }

// The CPU time (user and system) of a helper that sent `probes` echo
// requests to `to`, one after the other, from its start to its end.
double HelperCpuMs(const std::string& helper, int probes, const char* to) {
    HelperSession session({helper});
    EXPECT_EQ(session.Read(), "tavrix-probe 1 echo echo6 listen");
    for (int i = 0; i < probes; ++i) {
        // The program's pace: the next request once the pace after the last answer has passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(probe::kPaceMs));
        const std::string answer = session.Ask(std::string("echo ") + to);
        EXPECT_EQ(answer.rfind("reply from", 0), 0u) << answer;
    }
    session.Close();
    const rusage usage = session.Reap();
    const auto ms = [](const ::timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The same for iputils ping sending `probes` requests 10 ms apart, quietly.
double IputilsCpuMs(int probes, const char* to) {
    const std::string count = std::to_string(probes);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("ping", "ping", "-n", "-q", "-c", count.c_str(), "-i", "0.01", to, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto ms = [](const ::timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

TEST(Bench, PingAgainstIputilsOverASlowLink) {
    if (!std::getenv("TAVRIX_BENCH")) GTEST_SKIP() << "run by bench/icmp.sh";
    RoutedOptions o;
    o.delayThereMs = DelayMs();
    TAVRIX_IN_NETNS(RoutedSpec(o));
    const int count = Count();
    std::printf("link R2 -> host delayed by %d ms; Ping and iputils ping side by side, %d requests each, one every 500 ms\n", o.delayThereMs, count);
    // The privileged helper as the package grants it; the program may open
    // neither socket when it goes through it.
    const HelperCopy helper;
    for (const bool v6 : {false, true})
    for (const Way way : {Way::Datagram, Way::Raw, Way::Helper}) {
        platform::testing::SetIcmpSocketsAllowed(way == Way::Datagram, way == Way::Raw);
        platform::testing::SetProbeHelper(way == Way::Helper ? helper.Path() : "");
        const char* host = v6 ? kFarHost6 : kFarHost;
        FILE* iputils = StartIputils(count, host, v6);
        const Sample ours = PingRun(count, host);
        const Sample theirs = IputilsRun(iputils);
        std::printf("%-9s %s Ping mean %.2f ms, iputils ping%s mean %.3f ms: ratio %.4f, difference %+.3f ms "
                    "(medians %.1f and %.3f ms)\n",
                    WayName(way), v6 ? "IPv6" : "IPv4", ours.mean, v6 ? " -6" : "", theirs.mean,
                    ours.mean / theirs.mean, ours.mean - theirs.mean, ours.median(), theirs.median());
        if (std::getenv("TAVRIX_BENCH_VERBOSE")) {
            for (const Sample* sample : {&ours, &theirs}) {
                std::printf("  %s:", sample == &ours ? "Ping" : "iputils");
                for (const double v : sample->values) std::printf(" %g", v);
                std::printf("\n");
            }
        }
    }
    platform::testing::ResetIcmp();
    Traces("over the slow link");
}

// What one probe costs the helper: its CPU time over many probes, less what
// starting and ending cost it, per probe.
TEST(Bench, HelperCpuPerProbe) {
    if (!std::getenv("TAVRIX_BENCH")) GTEST_SKIP() << "run by bench/icmp.sh";
    TAVRIX_IN_NETNS(RoutedSpec({}));
    const HelperCopy helper;
    const int probes = std::max(100, Count() * 10);
    const double idle = HelperCpuMs(helper.Path(), 0, kFarHost);
    const double busy = HelperCpuMs(helper.Path(), probes, kFarHost);
    const double iputils = IputilsCpuMs(probes, kFarHost);
    const double iputilsIdle = IputilsCpuMs(1, kFarHost);
    std::printf("helper: %.1f us of CPU per probe to the 3-hop host (%d probes: %.2f ms; start and end alone: %.2f ms); "
                "iputils ping: %.1f us per request (%.2f ms; one request alone: %.2f ms)\n",
                (busy - idle) * 1e3 / probes, probes, busy, idle, (iputils - iputilsIdle) * 1e3 / (probes - 1), iputils,
                iputilsIdle);
}

TEST(Bench, TraceOverPlainLinks) {
    if (!std::getenv("TAVRIX_BENCH")) GTEST_SKIP() << "run by bench/icmp.sh";
    TAVRIX_IN_NETNS(RoutedSpec({}));
    Traces("veth links only");
}
