// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/netns.h"

namespace tavrix_test {

namespace {
constexpr const char* kRerun = "TAVRIX_RERUN";

std::string currentTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    pid = -1;
}
}  // namespace

bool InRerun() {
    const char* v = std::getenv(kRerun);
    return v && v == currentTest();
}

bool RerunWith(const Environment& env) {
    if (InRerun()) return true;
    const std::string test = currentTest();
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + test;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(kRerun, test.c_str(), 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::execl(exe.c_str(), exe.c_str(), filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in its child (status " << status << ")";
    return false;
}

std::string OffscreenScreens(const std::string& dir, const std::vector<std::vector<int>>& screens) {
    std::string json = "{\"screens\": [";
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& s = screens[i];
        json += (i ? ", " : "") + std::string("{\"name\": \"S") + std::to_string(i) + "\", \"x\": " + std::to_string(s[0]) +
                ", \"y\": " + std::to_string(s[1]) + ", \"width\": " + std::to_string(s[2]) +
                ", \"height\": " + std::to_string(s[3]) + ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}";
    }
    json += "]}";
    const std::string file = dir + "/screens.json";
    std::ofstream(file, std::ios::trunc) << json;
    return "offscreen:configfile=" + file;
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return ::pclose(p) == 0 ? out : std::string();
}

VirtualDisplay::VirtualDisplay() {
    for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
        if (!HaveCommand(program)) {
            why_ = std::string("needs ") + program + " (scripts/deps.sh test installs it)";
            return;
        }
    // A display number of its own, far from the ones people and other tests
    // start with; tried again elsewhere if taken meanwhile.
    for (int attempt = 0; attempt < 8 && name_.empty(); ++attempt) {
        const int number = 300 + static_cast<int>((::getpid() * 7 + attempt * 131) % 600);
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
            std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            continue;
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) break;
        std::fflush(nullptr);
        server_ = ::fork();
        if (server_ == 0) {
            ::close(pipeFds[0]);
            const std::string display = ":" + std::to_string(number), fd = std::to_string(pipeFds[1]);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The server writes its display number once it listens.
        std::string written;
        pollfd pfd{pipeFds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (written.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&pfd, 1, 200) <= 0) continue;
            char c[16];
            const ssize_t n = ::read(pipeFds[0], c, sizeof c);
            if (n <= 0) break;
            written.append(c, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
        if (written.find('\n') == std::string::npos) {
            stop(server_);
            continue;
        }
        name_ = ":" + written.substr(0, written.find('\n'));
    }
    if (name_.empty()) {
        why_ = "Xvfb did not start";
        return;
    }
    manager_ = ::fork();
    if (manager_ == 0) {
        ::setenv("DISPLAY", name_.c_str(), 1);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The manager announces itself on the root window.
    for (int i = 0; i < 250; ++i) {
        if (Output("xprop -display " + name_ + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
            std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    why_ = "openbox did not start";
    stop(manager_);
    stop(server_);
}

VirtualDisplay::~VirtualDisplay() {
    stop(manager_);
    stop(server_);
}

}  // namespace tavrix_test
