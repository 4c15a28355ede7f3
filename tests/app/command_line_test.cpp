// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as a user types it: --help and --version answer, also
// without a display; the toolkit's own options reach the toolkit; anything
// else is refused with the usage and exit status 2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "resources/project.h"
#include "tests/support/pump.h"

using namespace tavrix_test;

namespace {

struct Answer {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// AnswerCommandLine on "tavrix ARGS...", its two streams kept in memory.
Answer Ask(std::vector<const char*> args) {
    args.insert(args.begin(), "tavrix");
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0;
    std::size_t errSize = 0;
    std::FILE* out = ::open_memstream(&outText, &outSize);
    std::FILE* err = ::open_memstream(&errText, &errSize);
    Answer a;
    a.status = app::AnswerCommandLine(static_cast<int>(args.size()), args.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    a.out.assign(outText, outSize);
    a.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return a;
}

// The program itself, run with ARGS where no display can be reached: no
// DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM. Its output goes to
// `out` (a path), its errors are returned.
Answer RunWithoutDisplay(const std::vector<const char*>& args, const std::string& out) {
    const std::string err = SettingsDir() + "/program.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<const char*> argv{TAVRIX_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(nullptr);
        const std::string home = "HOME=" + SettingsDir();
        const char* env[] = {"PATH=/usr/bin:/bin", home.c_str(), nullptr};
        ::execve(TAVRIX_PROGRAM, const_cast<char* const*>(argv.data()), const_cast<char* const*>(env));
        ::_exit(127);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    Answer a;
    if (WIFEXITED(status)) a.status = WEXITSTATUS(status);
    if (out != "/dev/full") a.out = ReadFile(out);
    a.err = ReadFile(err);
    return a;
}

}  // namespace

TEST(CommandLine, AnswersHelpAndVersionPassesQtOptionsAndRefusesTheRest) {
    const std::string version = std::string("Tavrix ") + resources::kProjectVersion + "\n";
    struct Case {
        std::vector<const char*> args;
        std::optional<int> status;  // nothing: the program starts
        std::string out;            // what the standard output holds
        std::string err;            // ... and the error output
    };
    const Case cases[] = {
        {{}, std::nullopt, "", ""},
        {{"-platform", "offscreen", "-reverse"}, std::nullopt, "", ""},
        {{"--platform=offscreen", "-style", "Fusion", "-display", ":1", "-session", "x"}, std::nullopt, "", ""},
        {{"--help"}, 0, "Usage: tavrix", ""},
        {{"-h"}, 0, "$XDG_CONFIG_HOME/Orvanex.ini, or ~/.config/Orvanex.ini", ""},
        {{"--version"}, 0, version, ""},
        {{"-platform", "offscreen", "-v"}, 0, "GPL-3.0-or-later", ""},
        {{"--frobnicate"}, 2, "", "tavrix: unknown option '--frobnicate'\nUsage: tavrix"},
        {{"-reverse=yes"}, 2, "", "unknown option '-reverse=yes'"},
        {{"-"}, 2, "", "unexpected argument '-'"},
        {{"www.example.com"}, 2, "", "unexpected argument 'www.example.com'"},
        {{"-platform"}, 2, "", "option '-platform' needs a value"},
        // Read from the left: what is wrong before --help is still wrong.
        {{"--bogus", "--help"}, 2, "", "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        SCOPED_TRACE("tavrix " + line);
        const Answer a = Ask(c.args);
        EXPECT_EQ(a.status, c.status);
        if (c.out.empty()) {
            EXPECT_EQ(a.out, "");
        } else {
            EXPECT_NE(a.out.find(c.out), std::string::npos) << a.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(a.err, "");
        } else {
            EXPECT_NE(a.err.find(c.err), std::string::npos) << a.err;
        }
        if (c.status == 2) {
            EXPECT_NE(a.err.find("Usage: tavrix"), std::string::npos) << a.err;
        }
    }
}

// The toolkit ends a program that starts it without a display, so these
// answers must come before it starts.
TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    const std::string out = SettingsDir() + "/program.out";
    struct Case {
        std::vector<const char*> args;
        std::string out;
        int status;
        std::string seen;  // in the output named by `out`, or in the errors
    };
    const Case cases[] = {
        {{"--help"}, out, 0, "Orvanex.ini"},
        {{"--version"}, out, 0, std::string("Tavrix ") + resources::kProjectVersion},
        {{"--no-such-option"}, out, 2, "Usage: tavrix"},
        // Help that cannot be written is a failure, said on the error output.
        {{"--help"}, "/dev/full", 1, "tavrix: cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args[0]) + " > " + c.out);
        const Answer a = RunWithoutDisplay(c.args, c.out);
        EXPECT_EQ(a.status, c.status) << a.err;
        const std::string& where = c.status == 0 ? a.out : a.err;
        EXPECT_NE(where.find(c.seen), std::string::npos) << where;
        EXPECT_EQ(a.err.find("could not connect"), std::string::npos) << a.err;
    }
}
