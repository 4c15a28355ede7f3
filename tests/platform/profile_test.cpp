// SPDX-License-Identifier: GPL-3.0-or-later
// The private-profile file: what reading yields and what writing keeps.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/profile.h"
#include "platform/system.h"
#include "shell/settings.h"
#include "tests/support/permissions.h"
#include "tests/support/pump.h"

using namespace platform;
using tavrix_test::ReadFile;
using tavrix_test::WriteFile;

namespace {

std::string TempFile(const std::string& name) {
    const std::string path = tavrix_test::SettingsDir() + "/" + name;
    std::remove(path.c_str());
    return path;
}

std::string Str(const std::string& file, const char* section, const char* key, const char* def = "<default>") {
    char buf[256];
    GetPrivateProfileStringA(section, key, def, buf, sizeof buf, file.c_str());
    return buf;
}

int Int(const std::string& file, const char* section, const char* key, int def = 77) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, file.c_str()));
}

}  // namespace

TEST(Profile, ReadingRules) {
    const std::string file = TempFile("read.ini");
    EXPECT_EQ(Str(file, "S", "Hostname"), "<default>") << "a missing file yields the default";
    WriteFile(file,
              "\xEF\xBB\xBF[Other]\r\nHostname=wrong\r\n"
              "[s]\r\n"
              "Empty=\r\n"
              "  Spaced  =  a value with  blanks  \r\n"
              "garbage line without equals\r\n"
              "Port=abc\r\n"
              "Left=-37\r\n"
              "Top=12px\r\n"
              "Big=99999999999\r\n"
              "; comment=ignored\r\n"
              "[Next]\nHostname=next\n");
    struct StringCase {
        const char* section;
        const char* key;
        const char* expected;
    };
    for (const StringCase c : {StringCase{"S", "Empty", ""}, StringCase{"s", "spaced", "a value with  blanks"},
                               StringCase{"S", "Missing", "<default>"}, StringCase{"Other", "Hostname", "wrong"},
                               StringCase{"Next", "Hostname", "next"}, StringCase{"S", "; comment", "<default>"},
                               StringCase{"Absent", "Hostname", "<default>"}}) {
        EXPECT_EQ(Str(file, c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
    struct IntCase {
        const char* key;
        int expected;
    };
    for (const IntCase c : {IntCase{"Port", 0}, IntCase{"Left", -37}, IntCase{"Top", 12}, IntCase{"Empty", 0},
                            IntCase{"Missing", 77}, IntCase{"Big", 2147483647}}) {
        EXPECT_EQ(Int(file, "S", c.key), c.expected) << c.key;
    }
}

TEST(Profile, LongValuesAreCutToTheBuffer) {
    const std::string file = TempFile("long.ini");
    const std::string value(400, 'x');
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Hostname", value.c_str(), file.c_str()));
    char buf[256];
    EXPECT_EQ(GetPrivateProfileStringA("S", "Hostname", "", buf, sizeof buf, file.c_str()), 255u);
    EXPECT_EQ(std::string(buf), value.substr(0, 255));
}

TEST(Profile, WritingKeepsEverythingElseByteForByte) {
    const std::string file = TempFile("keep.ini");
    const std::string before =
        "; settings\r\n[Tavrix]\r\nLeft=1\r\nUnknown = kept as is \r\n\r\n[Ping]\r\nPort=3\r\n# odd line\r\n";
    WriteFile(file, before);
    ASSERT_TRUE(WritePrivateProfileStringA("tavrix", "Left", "250", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Tavrix", "Top", "-4", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Finger", "Hostname", "", file.c_str()));
    EXPECT_EQ(ReadFile(file),
              "; settings\r\n[Tavrix]\r\nLeft=250\r\nUnknown = kept as is \r\nTop=-4\r\n\r\n[Ping]\r\nPort=3\r\n"
              "# odd line\r\n[Finger]\r\nHostname=\r\n");
    // A key written empty reads back empty, not as the default.
    EXPECT_EQ(Str(file, "Finger", "Hostname"), "");
    // A file without a final line end gets one before the new section.
    WriteFile(file, "[A]\nx=1");
    ASSERT_TRUE(WritePrivateProfileStringA("B", "y", "2", file.c_str()));
    EXPECT_EQ(ReadFile(file), "[A]\nx=1\n[B]\ny=2\n");
}

TEST(Profile, SettingsRecordRoundTrip) {
    std::remove(tavrix_test::SettingsFile().c_str());
    const shell::Settings defaults = shell::LoadSettings("Scanner");
    EXPECT_EQ(defaults.left, 140);
    EXPECT_EQ(defaults.top, 100);
    EXPECT_EQ(defaults.width, 450);
    EXPECT_EQ(defaults.height, 300);
    EXPECT_EQ(defaults.port, 3);
    EXPECT_STREQ(defaults.hostname, shell::kDefaultHostname);
    EXPECT_STREQ(defaults.string, "");

    shell::SaveSettings("Scanner", RECT{10, 20, 310, 220}, "", "user", -1);
    const std::string text = ReadFile(tavrix_test::SettingsFile());
    EXPECT_EQ(text, "[Scanner]\nLeft=10\nTop=20\nWidth=300\nHeight=200\nPort=-1\nHostname=\nString=user\n");
    const shell::Settings s = shell::LoadSettings("Scanner");
    EXPECT_EQ(s.width, 300);
    EXPECT_EQ(s.port, -1);
    EXPECT_STREQ(s.hostname, "");
    EXPECT_STREQ(s.string, "user");
}

// A text longer than its 256-byte record is cut there, between characters;
// one that fits is read whole, even when its last byte only looks like the
// start of a character.
TEST(Profile, SettingsTextsAreCutOnlyWhenTheyDoNotFit) {
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    const std::string a254(254, 'a');
    struct Case {
        std::string saved;
        std::string read;
    };
    for (const Case& c : {Case{accents, accents.substr(0, 254)}, Case{a254 + "\xEB", a254 + "\xEB"},
                          Case{a254 + "\xC3\xA9", a254}, Case{a254 + "ab", a254 + "a"},
                          Case{a254 + "\xE2\x82", a254 + "\xE2"}}) {
        SCOPED_TRACE(c.saved.size());
        WriteFile(tavrix_test::SettingsFile(), "[Finger]\nHostname=" + c.saved + "\nString=" + c.saved + "\n");
        const shell::Settings s = shell::LoadSettings("Finger");
        EXPECT_EQ(std::string(s.hostname), c.read);
        EXPECT_EQ(std::string(s.string), c.read);
    }
}

// A write that dies midway leaves the old file whole and no stray file behind.
TEST(Profile, InterruptedWriteNeverLeavesHalfAFile) {
    const std::string file = TempFile("crash.ini");
    const std::string before = "[Keep]\nHostname=old\n" + std::string(2000, '#') + "\n";
    WriteFile(file, before);
    const std::string huge(1 << 20, 'z');
    const pid_t pid = fork();
    if (pid == 0) {
        // The file system refuses to let the new file grow past 4 KiB.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const BOOL ok = WritePrivateProfileStringA("Keep", "Hostname", huge.c_str(), file.c_str());
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(ReadFile(file), before);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tavrix_test::SettingsDir()))
        if (e.path().filename().string().starts_with("crash.ini")) ++files;
    EXPECT_EQ(files, 1);
}

// A settings folder whose path is longer than the 260 characters a path
// buffer once held still works.
TEST(Profile, SettingsWorkInAFolderWithAVeryLongPath) {
    const std::string saved = tavrix_test::SettingsDir();
    std::string deep = saved;
    for (int i = 0; i < 8; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
    ASSERT_GT(deep.size(), 400u);
    setenv("XDG_CONFIG_HOME", deep.c_str(), 1);
    shell::BuildSettingsPath();
    EXPECT_EQ(shell::SettingsPath(), deep + "/" + shell::kSettingsFileName);
    shell::SaveSettings("Ping", RECT{1, 2, 3, 4}, "far.example", "", 9);
    const shell::Settings s = shell::LoadSettings("Ping");
    EXPECT_STREQ(s.hostname, "far.example");
    EXPECT_EQ(s.port, 9);
    EXPECT_TRUE(std::filesystem::exists(deep + "/" + shell::kSettingsFileName));
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    shell::BuildSettingsPath();
}

// A value is always one line: each line break in it (CR LF, CR or LF) is
// written as a blank, so no text can add a line, a key or a section.
TEST(Profile, AValueWithLineBreaksStaysOneLine) {
    const std::string file = TempFile("lines.ini");
    struct Case {
        const char* value;
        const char* stored;
    };
    for (const Case c : {Case{"evil\n[Tavrix]\nLeft=9999", "evil [Tavrix] Left=9999"},
                         Case{"evil\r\n[Tavrix]\r\nLeft=9999", "evil [Tavrix] Left=9999"},
                         Case{"a\rb", "a b"}, Case{"two\n\nbreaks", "two  breaks"}}) {
        SCOPED_TRACE(c.value);
        WriteFile(file, "[Tavrix]\nLeft=10\n");
        ASSERT_TRUE(WritePrivateProfileStringA("Finger", "Hostname", c.value, file.c_str()));
        EXPECT_EQ(ReadFile(file), std::string("[Tavrix]\nLeft=10\n[Finger]\nHostname=") + c.stored + "\n");
        EXPECT_EQ(Int(file, "Tavrix", "Left"), 10);
        EXPECT_EQ(Str(file, "Finger", "Hostname"), c.stored);
    }
}

// An existing file that cannot be read is never written over: the write
// fails, says why, and every section stays as it was.
TEST(Profile, AFileThatCannotBeReadIsNotWrittenOver) {
    const std::string file = TempFile("unreadable.ini");
    const std::string before = "[Tavrix]\nLeft=10\n[Ping]\nPort=9\n";
    WriteFile(file, before);
    ::chmod(file.c_str(), 0200);
    {
        const tavrix_test::FilePermissionsHold hold;
        EXPECT_FALSE(WritePrivateProfileStringA("Finger", "Hostname", "x", file.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
    }
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(ReadFile(file), before);
}

// A settings file that is a symbolic link (into a dotfiles folder) is
// written through: the link stays, its target takes the new value.
TEST(Profile, ASymbolicLinkIsWrittenThrough) {
    const std::string dotfiles = tavrix_test::SettingsDir() + "/dotfiles";
    std::filesystem::create_directories(dotfiles);
    const std::string target = dotfiles + "/linked.ini";
    WriteFile(target, "[Tavrix]\nLeft=10\n");
    const std::string link = TempFile("linked.ini");
    std::filesystem::create_symlink("dotfiles/linked.ini", link);
    ASSERT_TRUE(WritePrivateProfileStringA("Tavrix", "Left", "20", link.c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[Tavrix]\nLeft=20\n");
    EXPECT_EQ(Int(link, "Tavrix", "Left"), 20);
    for (const auto& e : std::filesystem::directory_iterator(dotfiles))
        EXPECT_EQ(e.path().filename(), "linked.ini") << "no stray file beside the target";
}

// Two copies of the program saving at once never lose each other's keys.
TEST(Profile, TwoWritersAtOnceKeepEachOthersKeys) {
    const std::string file = TempFile("shared.ini");
    constexpr int kKeys = 150;
    auto writer = [&](const char* section) {
        const pid_t pid = fork();
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = WritePrivateProfileStringA(section, ("Key" + std::to_string(i)).c_str(), "v", file.c_str()) && ok;
            _exit(ok ? 0 : 1);
        }
        return pid;
    };
    const pid_t first = writer("First"), second = writer("Second");
    for (const pid_t pid : {first, second}) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int missing = 0;
    for (const char* section : {"First", "Second"})
        for (int i = 0; i < kKeys; ++i)
            if (Str(file, section, ("Key" + std::to_string(i)).c_str()) != "v") ++missing;
    EXPECT_EQ(missing, 0);
}
