// The settings file when things go wrong: the program killed in the middle
// of a save, a disk with no room left, and a file that is huge or garbage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/tools.h"

extern char** environ;

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

namespace fs = std::filesystem;

// Starts the save-loop helper with `dir` as its settings folder; its
// standard output is read from *out.
pid_t StartSaver(const std::string& dir, const std::vector<std::string>& args, int* out) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=")) env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + dir);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{TAVRIX_SAVE_LOOP};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, TAVRIX_SAVE_LOOP, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    *out = pipeFds[0];
    return pid;
}

// Runs the helper once to its end; true when it saved without a fault.
bool SaveOnce(const std::string& dir, char version) {
    int out = -1;
    const pid_t pid = StartSaver(dir, {"once", std::string(1, version)}, &out);
    ::close(out);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file as users keep it: a byte-order mark, CR LF line ends, comments,
// sections of other programs and ours, and no line end at the very end;
// long enough that writing it takes a while.
std::string LivedInFile() {
    std::string text = "\xEF\xBB\xBF; kept by hand\r\n[Tavrix]\r\nLeft=7\r\nTop=8\r\n\r\n";
    for (int i = 0; i < 400; ++i)
        text += "[Other " + std::to_string(i) + "]\r\nKey=" + std::string(150, static_cast<char>('a' + i % 26)) + "\r\n";
    text += "[Finger]\r\nLeft=1\r\nTop=2\r\nWidth=3\r\nHeight=4\r\nPort=5\r\nHostname=old@host\r\nString=\r\n";
    text += "[Whois]\r\nHostname=last line";
    return text;
}

}  // namespace

// The program killed at random moments while it saves, many times over: the
// file it leaves is always one whole version, the one before or after a
// save, with everything else in it as it was; and the files an interrupted
// save leaves behind are gone after the next save.
TEST(SettingsFaults, KilledWhileSavingLeavesOneWholeVersion) {
    const std::string scratch = SettingsDir() + "/versions";
    const std::string dir = SettingsDir() + "/killed";
    fs::create_directories(scratch);
    fs::create_directories(dir);
    const std::string file = std::string("/") + shell::kSettingsFileName;
    // Each version as a save that ran to its end makes it.
    WriteFile(scratch + file, LivedInFile());
    ASSERT_TRUE(SaveOnce(scratch, 'A'));
    const std::string a = ReadFile(scratch + file);
    ASSERT_TRUE(SaveOnce(scratch, 'B'));
    const std::string b = ReadFile(scratch + file);
    ASSERT_TRUE(SaveOnce(scratch, 'A'));
    ASSERT_EQ(ReadFile(scratch + file), a);
    ASSERT_NE(a, b);

    // A file someone keeps beside the settings, named much like them.
    WriteFile(dir + file + ".backup", "mine");
    WriteFile(dir + file, LivedInFile());
    std::mt19937 random(11);
    std::uniform_int_distribution<int> delayUs(0, 4000);
    int interrupted = 0;
    std::set<std::string> seen;
    constexpr int kKills = 60;
    for (int i = 0; i < kKills; ++i) {
        int out = -1;
        const pid_t pid = StartSaver(dir, {"loop"}, &out);
        ASSERT_GT(pid, 0);
        // Saving in a loop from here on: killed at a random moment.
        pollfd p{out, POLLIN, 0};
        const bool saving = ::poll(&p, 1, 20000) == 1;
        ::close(out);
        if (saving) std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(saving) << "the saver did not start saving";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended by itself: " << status;
        const std::string left = ReadFile(dir + file);
        ASSERT_TRUE(left == a || left == b) << "after kill " << i << " the file is neither version:\n" << left.substr(0, 200)
                                            << "\n...\n" << left.substr(left.size() > 400 ? left.size() - 400 : 0);
        seen.insert(left);
        if (FolderEntries(dir).size() > 2) ++interrupted;
    }
    EXPECT_EQ(seen.size(), 2u) << "every kill found the same version";
    RecordProperty("KillsInsideAWrite", interrupted);
    ASSERT_TRUE(SaveOnce(dir, 'A'));
    EXPECT_EQ(ReadFile(dir + file), a);
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{shell::kSettingsFileName, std::string(shell::kSettingsFileName) + ".backup"}));
    EXPECT_EQ(ReadFile(dir + file + ".backup"), "mine");
}
