// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/netns.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrix_test {

namespace {
constexpr const char* kEnv = "TAVRIX_NETNS";

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::trunc);
    out << content;
}

}  // namespace

void RerunThisTest(std::vector<std::string> launcher, const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& where, const std::string& program) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    launcher.push_back(program.empty() ? std::filesystem::read_symlink("/proc/self/exe").string() : program);
    launcher.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
    launcher.push_back("--gtest_brief=1");
    std::vector<char*> argv;
    for (std::string& a : launcher) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed " << where << " (status " << status << ")";
}

int Sh(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool HaveCommand(const std::string& name) { return Sh("command -v " + name + " >/dev/null 2>&1") == 0; }

std::string CurrentNamespace() {
    const char* v = std::getenv(kEnv);
    return v ? v : "";
}

std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(::getpid() % 100000) + "x" + std::to_string(counter++);
}

NamespaceOutcome EnterNamespace(const NamespaceSetup& net) {
    if (!CurrentNamespace().empty()) return NamespaceOutcome::Inside;
    if (::geteuid() != 0 || !HaveCommand("ip")) return NamespaceOutcome::Skip;

    const std::string name = UniqueName("tvx");
    const std::filesystem::path etc = std::filesystem::path("/etc/netns") / name;
    std::filesystem::create_directories(etc);
    writeFile(etc / "hosts", net.hosts);
    writeFile(etc / "nsswitch.conf", net.nsswitch);
    writeFile(etc / "resolv.conf", net.resolv);

    struct Cleanup {
        std::string name;
        std::filesystem::path etc;
        const NamespaceSetup& net;
        ~Cleanup() {
            if (net.tearDown) net.tearDown(name);
            Sh("ip netns pids " + name + " 2>/dev/null | xargs -r kill -9 2>/dev/null");
            Sh("ip netns del " + name + " 2>/dev/null");
            std::error_code ec;
            std::filesystem::remove_all(etc, ec);
        }
    } cleanup{name, etc, net};

    if (Sh("ip netns add " + name) != 0 || Sh("ip -n " + name + " link set lo up") != 0) {
        ADD_FAILURE() << "could not make network namespace " << name;
        return NamespaceOutcome::RanChild;
    }
    if (net.setUp) net.setUp(name);
    if (::testing::Test::HasFatalFailure()) return NamespaceOutcome::RanChild;

    RerunThisTest({"ip", "netns", "exec", name}, {{kEnv, name}}, "inside network namespace " + name);
    return NamespaceOutcome::RanChild;
}

NamespaceOutcome EnterMountNamespace() {
    constexpr const char* kMountEnv = "TAVRIX_MOUNTNS";
    if (std::getenv(kMountEnv)) return NamespaceOutcome::Inside;
    if (::geteuid() != 0 || !HaveCommand("unshare")) return NamespaceOutcome::Skip;
    RerunThisTest({"unshare", "--mount", "--propagation", "private"}, {{kMountEnv, "1"}}, "inside its mount namespace");
    return NamespaceOutcome::RanChild;
}

}  // namespace tavrix_test
