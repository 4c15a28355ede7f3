// SPDX-License-Identifier: GPL-3.0-or-later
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

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "platform/profile.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "resources/ids.h"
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
    std::uniform_int_distribution<int> delayUs(0, 20000);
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
    // Both versions show up when kills land at different points of the
    // loop, which depends on how long a save takes here (far longer under a
    // sanitizer): recorded, not required.
    RecordProperty("VersionsSeen", static_cast<int>(seen.size()));
    RecordProperty("KillsInsideAWrite", interrupted);
    ASSERT_TRUE(SaveOnce(dir, 'A'));
    EXPECT_EQ(ReadFile(dir + file), a);
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{shell::kSettingsFileName, std::string(shell::kSettingsFileName) + ".backup"}));
    EXPECT_EQ(ReadFile(dir + file + ".backup"), "mine");
}

// A settings folder on a disk with no room left (a small tmpfs of the test's
// own): closing a tool says in a box captioned "Error" that its settings
// were not saved, and the old file stays whole, with nothing left beside it.
// With room again, the next close saves.
TEST(SettingsFaults, AFullDiskFailsTheSaveVisiblyAndKeepsTheOldFile) {
    TAVRIX_IN_MOUNTNS();
    const std::string dir = SettingsDir() + "/full";
    fs::create_directories(dir);
    ASSERT_EQ(::mount("tavrix-full", dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    const std::string saved = SettingsDir();
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    shell::BuildSettingsPath();
    const std::string file = dir + "/" + shell::kSettingsFileName;
    // Two pages of it, so that its new version needs more than the page or
    // so a full disk may still have.
    std::string before = "[Tavrix]\nLeft=7\n[Finger]\nHostname=old@host\n";
    for (int i = 0; before.size() < 6000; ++i) before += "; line " + std::to_string(i) + " kept as it is\n";
    WriteFile(file, before);
    {
        // Fills the disk to its last byte.
        const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    platform::testing::ClearMessageBoxes();
    const ToolDialog& finger = BuiltTools()[3];
    ASSERT_STREQ(finger.name, "Finger");
    HWND dialog = OpenTool(finger, Instance());
    TypeText(dialog, IDC_FINGER_QUERY, "new@host");
    CloseBox(dialog);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "The settings were not saved: " + file + " could not be written.");
    EXPECT_EQ(boxes[0].owner, dialog);
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{shell::kSettingsFileName, "filler"}));

    fs::remove(dir + "/filler");
    platform::testing::ClearMessageBoxes();
    dialog = OpenTool(finger, Instance());
    EXPECT_EQ(Text(dialog, IDC_FINGER_QUERY), "old@host");
    TypeText(dialog, IDC_FINGER_QUERY, "new@host");
    CloseBox(dialog);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    EXPECT_EQ(shell::LoadSettings("Finger").hostname, std::string("new@host"));
    EXPECT_TRUE(ReadFile(file).starts_with("[Tavrix]\nLeft=7\n[Finger]\n"));
    WSACleanup();
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    shell::BuildSettingsPath();
    ::umount(dir.c_str());
}

namespace {

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The file's lines (without their line ends) that are not the program's
// own: all but the seven keys of the sections of the main window and the
// tools, which the program writes.
std::vector<std::string> ForeignLines(std::string_view text) {
    std::vector<std::string_view> ours{"Tavrix"};
    for (const ToolDialog& t : BuiltTools()) ours.push_back(t.section);
    constexpr std::string_view kKeys[] = {"Left", "Top", "Width", "Height", "Port", "Hostname", "String"};
    std::vector<std::string> lines;
    bool inOurs = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view t = Trimmed(line);
        if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos) {
            const std::string_view name = Trimmed(t.substr(1, t.find(']') - 1));
            inOurs = std::any_of(ours.begin(), ours.end(), [&](std::string_view s) { return SameName(s, name); });
            if (inOurs) continue;
        } else if (inOurs && line.find('=') != std::string_view::npos) {
            const std::string_view key = Trimmed(line.substr(0, line.find('=')));
            if (std::any_of(std::begin(kKeys), std::end(kKeys), [&](std::string_view k) { return SameName(k, key); }))
                continue;
        }
        lines.emplace_back(line);
    }
    return lines;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Binary garbage around and inside sections of the program's own: values
// with NUL, invalid UTF-8 and escape bytes, numbers no window could have,
// keys that are no keys.
std::string GarbledSections() {
    std::string text = RandomBytes(3000, 5);
    text += "\n[Finger]\r\nHostname=\xFF\xFE" + std::string("us\0er", 5) + "@\x1B[31mhost" + RandomBytes(300, 6) + "\r\n";
    text += "Left=99999999999\r\nTop=-\x01\r\nWidth=\xC3\r\nHeight=0x10\r\nPort=\xFF\r\nString=\x7F\r\n";
    text += std::string("\0\0\0=\0\r\n", 7) + "Unknown key=kept as it is\r\n";
    text += "[Whois]\n\x01\x02 a line without an equals sign\n=no key\n;Hostname=a comment\n";
    text += "[Ping]\nPort=\xEF\xBB\xBF" "12\n";
    text += RandomBytes(3000, 7);
    return text;
}

}  // namespace

// A settings file of 10 MB of random bytes, or with binary garbage in the
// program's own sections: the main window and every tool open, each takes
// what it can and its defaults for the rest, and closing them all writes
// their keys and leaves every other byte as it was.
TEST(SettingsFaults, AHugeOrGarbledFileOpensEveryWindowAndKeepsWhatIsNotOurs) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"10 MB of random bytes", RandomBytes(10u << 20, 3)},
        {"binary garbage in our sections", GarbledSections()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SettingsFile(), c.content);
        platform::testing::ClearMessageBoxes();
        ResetQuit();
        const HWND main = app::CreateMainWindow(Instance());
        ASSERT_NE(main, 0u);
        std::vector<HWND> tools;
        for (const ToolDialog& t : BuiltTools()) {
            tools.push_back(OpenTool(t, Instance(), main));
            ASSERT_TRUE(IsWindow(tools.back())) << t.name;
        }
        if (c.content.size() < 100000) {
            EXPECT_EQ(Text(tools[4], IDC_WHOIS_QUERY), shell::kDefaultHostname) << "no Hostname key in Whois";
            EXPECT_EQ(Text(tools[1], IDC_PING_COUNT), "0") << "a count that starts with no digit";
            // Bytes that are not UTF-8 still show, one character each, up to the NUL.
            EXPECT_EQ(Text(tools[3], IDC_FINGER_QUERY), "\xC3\xBF\xC3\xBEus");
        }
        for (const HWND tool : tools) CloseBox(tool);
        ASSERT_TRUE(PumpUntil([&] { return std::none_of(tools.begin(), tools.end(), IsWindow); }));
        CloseBox(main);
        ASSERT_TRUE(PumpUntil([] { return QuitSeen(); }));
        EXPECT_TRUE(platform::testing::MessageBoxes().empty()) << platform::testing::MessageBoxes()[0].text;
        const std::string after = ReadFile(SettingsFile());
        EXPECT_TRUE(ForeignLines(after) == ForeignLines(c.content)) << "a line that is not the program's changed";
        if (c.content.size() >= 100000) {
            EXPECT_TRUE(after.starts_with(c.content));
        }
        for (const char* section : {"Tavrix", "Finger", "Scanner"})
            EXPECT_NE(platform::GetPrivateProfileIntA(section, "Width", -1, SettingsFile().c_str()), -1u) << section;
    }
    std::remove(SettingsFile().c_str());
}
