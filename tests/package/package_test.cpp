// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as a user gets it: built with CPack from this build
// tree, unpacked into a staging root, its files checked with the tools the
// desktop uses, and the program started from there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/netns.h"
#include "tests/support/pump.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

namespace {

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Whether process `pid` catches SIGTERM: the program does so from just
// before its message loop starts, to close as Close would.
bool CatchesSigterm(pid_t pid) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Each package in a Depends field (an alternative group is met by any of its
// members) is installed on this machine.
void ExpectDependsInstalled(const std::string& depends) {
    std::istringstream groups(depends);
    std::string group;
    while (std::getline(groups, group, ',')) {
        bool met = false;
        std::istringstream alternatives(group);
        std::string alternative;
        while (std::getline(alternatives, alternative, '|')) {
            std::istringstream words(alternative);
            std::string name;
            words >> name;
            const std::string status = Output("dpkg-query -W -f='${Status}' '" + name + "' 2>/dev/null");
            met = met || status.find("install ok installed") != std::string::npos;
        }
        EXPECT_TRUE(met) << "not a package this machine has: " << group;
    }
}

// Builds the package with CPack from this build tree into `work` (after
// `before`, a shell command such as a umask), and returns its path.
fs::path BuildPackage(const fs::path& work, const std::string& before = "") {
    fs::create_directories(work);
    const fs::path log = work / "cpack.log";
    const int status = Sh(before + std::string(TAVRIX_CPACK) + " -G DEB -B " + work.string() +
                          " --config " TAVRIX_BUILD_DIR "/CPackConfig.cmake >" + log.string() + " 2>&1");
    EXPECT_EQ(status, 0) << ReadFile(log);
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().extension() == ".deb") return entry.path();
    ADD_FAILURE() << "no package in " << work;
    return {};
}

// The package is made from the build without a sanitizer, the one with the
// hardening of Debian's packages; a sanitizer build makes one too, for the
// other tests, but its programs are built for the sanitizer instead.
bool IsReleaseBuild() { return std::string(TAVRIX_SANITIZE).empty(); }

// The programs among a root's files: every regular file that is ELF.
std::vector<fs::path> ElfFiles(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink() && ReadFile(entry.path()).rfind("\x7f" "ELF", 0) == 0)
            found.push_back(entry.path());
    return found;
}

}  // namespace

TEST(Package, InstallsItsFilesAndTavrixStartsFromThere) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "appstreamcli", "desktop-file-validate", "man"})
        if (!HaveCommand(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/deps.sh test installs it)";
    // The program looks its own name up as it starts: the namespace's hosts
    // file knows it, so no query leaves the machine.
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n127.0.1.1 " + LocalHostname() + "\n";
    TAVRIX_IN_NETNS(net);

    const fs::path work = fs::path(SettingsDir()) / "package";
    const fs::path deb = BuildPackage(work);
    ASSERT_FALSE(deb.empty());

    // At install time the helper, and nothing else, gets its rights; before
    // removal it gives them back. The program gets none.
    const std::string control = Output("dpkg-deb -I " + deb.string());
    for (const char* script : {"preinst", "postrm"}) EXPECT_EQ(control.find(script), std::string::npos) << script;
    const std::string postinst = Output("dpkg-deb --ctrl-tarfile " + deb.string() + " | tar -xO ./postinst");
    const std::string prerm = Output("dpkg-deb --ctrl-tarfile " + deb.string() + " | tar -xO ./prerm");
    EXPECT_NE(postinst.find("setcap cap_net_raw,cap_net_bind_service+ep"), std::string::npos) << postinst;
    EXPECT_NE(postinst.find("tavrix_grant_helper /usr/lib/tavrix/tavrix-probe"), std::string::npos) << postinst;
    EXPECT_NE(prerm.find("setcap -r"), std::string::npos) << prerm;
    for (const std::string* script : {&postinst, &prerm}) EXPECT_EQ(script->find("/usr/bin"), std::string::npos) << *script;
    for (const char* script : {"./postinst", "./prerm"})
        EXPECT_EQ(0, Sh("dpkg-deb --ctrl-tarfile " + deb.string() + " | tar -xO " + script + " | sh -n")) << script;
    EXPECT_EQ(Output("dpkg-deb -f " + deb.string() + " Package"), "tavrix\n");
    const std::string depends = Output("dpkg-deb -f " + deb.string() + " Depends");
    for (const char* needed : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libc6", "netbase", "libcap2-bin"})
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
    ExpectDependsInstalled(depends);

    const fs::path root = work / "root";
    ASSERT_EQ(0, Sh("dpkg-deb -x " + deb.string() + " " + root.string()));
    const fs::path program = root / "usr/bin/tavrix";
    const fs::path desktop = root / "usr/share/applications/tavrix.desktop";
    const fs::path metainfo = root / "usr/share/metainfo" / (std::string(TAVRIX_APPSTREAM_ID) + ".metainfo.xml");
    const fs::path manual = root / "usr/share/man/man1/tavrix.1.gz";
    const fs::path help = root / "usr/share/tavrix/help";
    const fs::path doc = root / "usr/share/doc/tavrix";
    const fs::path helper = root / "usr/lib/tavrix/tavrix-probe";
    for (const fs::path& file : {program, helper, desktop, metainfo, manual, help / "index.html", help / "ping.html",
                                 help / "settings.html", help / "command-line.html", doc / "copyright",
                                 doc / "changelog.gz", root / "usr/share/icons/hicolor/scalable/apps/tavrix.svg"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // Each icon is the size its folder says.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string n = std::to_string(size);
        const std::string png = ReadFile(root / ("usr/share/icons/hicolor/" + n + "x" + n + "/apps/tavrix.png"));
        ASSERT_GE(png.size(), 24u) << size;
        const auto be32 = [&](std::size_t at) {
            return (unsigned(std::uint8_t(png[at])) << 24) | (unsigned(std::uint8_t(png[at + 1])) << 16) |
                   (unsigned(std::uint8_t(png[at + 2])) << 8) | unsigned(std::uint8_t(png[at + 3]));
        };
        EXPECT_EQ(be32(16), unsigned(size));
        EXPECT_EQ(be32(20), unsigned(size));
    }
    // Every page of the build's help is installed.
    for (const auto& page : fs::directory_iterator(TAVRIX_BUILD_DIR "/share/tavrix/help"))
        EXPECT_TRUE(fs::is_regular_file(help / page.path().filename())) << page.path().filename();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::perms p = entry.symlink_status().permissions();
        EXPECT_EQ(p & (fs::perms::set_uid | fs::perms::set_gid), fs::perms::none) << entry.path();
    }
    for (const fs::path& file : {program, helper})
        EXPECT_NE(fs::status(file).permissions() & fs::perms::others_exec, fs::perms::none) << file;

    // Not even a note at the pedantic level: those are what software
    // centres trip over.
    const std::string validation = Output("appstreamcli validate --pedantic --no-net " + metainfo.string() + " 2>&1");
    EXPECT_EQ(validation, "\u2714 Validation was successful.\n") << validation;
    EXPECT_EQ(0, Sh("desktop-file-validate " + desktop.string()))
        << Output("desktop-file-validate " + desktop.string());
    const std::string page = Output("MANWIDTH=80 man --warnings -l " + manual.string() + " 2>&1");
    EXPECT_NE(page.find("tavrix - Internet diagnostic tools"), std::string::npos) << page;
    EXPECT_NE(page.find("/usr/lib/tavrix/tavrix-probe"), std::string::npos);
    EXPECT_EQ(page.find("+ep /usr/bin/tavrix"), std::string::npos);
    EXPECT_NE(page.find("net.ipv4.ping_group_range"), std::string::npos);
    EXPECT_EQ(page.find("warning"), std::string::npos) << page;
    // Its date is the release's, in the footer.
    EXPECT_NE(page.find(TAVRIX_RELEASE_DATE), std::string::npos) << page;
    // The settings file's name and place.
    EXPECT_NE(page.find("$XDG_CONFIG_HOME/Orvanex.ini"), std::string::npos);
    EXPECT_NE(page.find("~/.config/Orvanex.ini"), std::string::npos);

    // Started from the staging root with no display, it comes up, and a
    // SIGTERM closes it as Close would: exit status 0, its settings saved.
    const fs::path config = work / "config";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!CatchesSigterm(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(CatchesSigterm(pid)) << "the program did not come up";
    ::kill(pid, SIGTERM);
    int status = -1;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(10)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end on SIGTERM";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(ReadFile(config / "Orvanex.ini").find("[Tavrix]"), std::string::npos);
}

// As a Debian maintainer checks a package: lintian at its most pedantic
// finds nothing, no error, warning, note or pedantic remark. What it says
// that is wrong for this package is overridden in
// app/tavrix.lintian-overrides, each with its reason; an override that no
// longer matches anything is a fault too.
TEST(Package, LintianFindsNothingWrong) {
    if (!HaveCommand("lintian")) GTEST_SKIP() << "needs lintian (scripts/deps.sh test installs it)";
    if (!IsReleaseBuild()) GTEST_SKIP() << "a " TAVRIX_SANITIZE " build is not the one packaged";
    const fs::path deb = BuildPackage(fs::path(SettingsDir()) / "lintian");
    ASSERT_FALSE(deb.empty());
    const fs::path log = fs::path(SettingsDir()) / "lintian.log";
    const int status = Sh("lintian --pedantic --display-info --fail-on error,warning,info,pedantic " + deb.string() +
                          " >" + log.string() + " 2>&1");
    const std::string report = ReadFile(log);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.find("unused-override"), std::string::npos) << report;
    EXPECT_EQ(report.find("mismatched-override"), std::string::npos) << report;
}

// Every program in the package is built as Debian builds its own: with
// PIE, a stack protector, fortified libc calls, relocations read-only and
// bound at start-up, and control-flow protection. hardening-check looks for
// the last as a marker that the linker sets only when every object carries
// it, and Debian 12's C start-up files do not, so no program linked on it
// has the marker; the instructions that -fcf-protection puts at the start
// of every function are counted instead.
TEST(Package, EveryProgramIsHardened) {
    if (!HaveCommand("hardening-check")) GTEST_SKIP() << "needs hardening-check (scripts/deps.sh test installs devscripts)";
    if (!IsReleaseBuild()) GTEST_SKIP() << "a " TAVRIX_SANITIZE " build is not the one packaged";
    const fs::path work = fs::path(SettingsDir()) / "hardening";
    const fs::path deb = BuildPackage(work);
    ASSERT_FALSE(deb.empty());
    const fs::path root = work / "root";
    ASSERT_EQ(0, Sh("dpkg-deb -x " + deb.string() + " " + root.string()));
    const std::vector<fs::path> programs = ElfFiles(root);
    EXPECT_FALSE(programs.empty());
    for (const fs::path& program : programs) {
        const std::string check =
            Output("hardening-check --nocfprotection " + program.string() + " 2>&1; echo status $?");
        EXPECT_NE(check.find("status 0"), std::string::npos) << check;
        for (const char* line : {"Position Independent Executable: yes", "Stack protected: yes",
                                 "Read-only relocations: yes", "Immediate binding: yes"})
            EXPECT_NE(check.find(line), std::string::npos) << check;
        // The C start-up code brings two of its own.
        const std::string branches = Output("objdump -d " + program.string() + " | grep -c endbr64");
        EXPECT_GT(std::atoi(branches.c_str()), 2) << program;
    }
}

// A software centre's view: appstreamcli compose, run on the installed
// files as a distribution's catalogue builder runs it, accepts the program
// with its icon, its screenshots and its release.
TEST(Package, ASoftwareCentreListsItWithIconAndScreenshots) {
    if (!HaveCommand("appstreamcli") || !fs::exists("/usr/libexec/appstreamcli-compose"))
        GTEST_SKIP() << "needs appstreamcli compose (scripts/deps.sh test installs appstream-compose)";
    const fs::path work = fs::path(SettingsDir()) / "compose";
    const fs::path deb = BuildPackage(work);
    ASSERT_FALSE(deb.empty());
    const fs::path root = work / "root";
    const fs::path out = work / "catalogue";
    ASSERT_EQ(0, Sh("dpkg-deb -x " + deb.string() + " " + root.string()));
    // No network: the screenshots stay the addresses the metadata gives.
    const std::string report = Output("appstreamcli compose --no-net --print-report=full --origin=tavrix --result-root=" +
                                      out.string() + " " + root.string() + " 2>&1; echo status $?");
    EXPECT_NE(report.find("Success!"), std::string::npos) << report;
    EXPECT_NE(report.find("status 0"), std::string::npos) << report;
    for (const char* note : {"E: ", "W: ", "I: ", "P: "}) EXPECT_EQ(report.find(note), std::string::npos) << report;
    const std::string catalogue = Output("zcat " + (out / "usr/share/swcatalog/xml/tavrix.xml.gz").string());
    EXPECT_NE(catalogue.find("<id>" TAVRIX_APPSTREAM_ID "</id>"), std::string::npos) << report << catalogue;
    for (const char* size : {"64", "128"}) {
        const std::string icon = std::string("<icon type=\"cached\" width=\"") + size + "\" height=\"" + size + "\">";
        EXPECT_NE(catalogue.find(icon), std::string::npos) << catalogue;
        const std::string folder = std::string(size) + "x" + size;
        EXPECT_TRUE(fs::is_regular_file(out / "usr/share/swcatalog/icons/tavrix" / folder /
                                        (TAVRIX_APPSTREAM_ID ".png")))
            << folder;
    }
    for (const char* shot : {"main-window.png</image>", "traceroute.png</image>", "scanner.png</image>"})
        EXPECT_NE(catalogue.find(shot), std::string::npos) << catalogue;
    EXPECT_NE(catalogue.find("<caption>"), std::string::npos) << catalogue;
    EXPECT_NE(catalogue.find("<release type=\"stable\" version=\"" TAVRIX_VERSION "\""), std::string::npos) << catalogue;
    EXPECT_NE(catalogue.find("<content_rating type=\"oars-1.1\"/>"), std::string::npos) << catalogue;
}

// Two builds of one tree make the same package, byte for byte, whatever
// the time and the umask: every file carries the release's time.
TEST(Package, TwoBuildsMakeTheSamePackage) {
    const fs::path first = BuildPackage(fs::path(SettingsDir()) / "first");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const fs::path second = BuildPackage(fs::path(SettingsDir()) / "second", "umask 002; ");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(ReadFile(first) == ReadFile(second))
        << Output("cmp " + first.string() + " " + second.string() + " 2>&1") << Output("dpkg-deb -c " + second.string());
    const std::string listing = Output("export TZ=UTC; dpkg-deb --ctrl-tarfile " + first.string() +
                                       " | tar tv; dpkg-deb -c " + first.string());
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) EXPECT_NE(line.find(" " TAVRIX_RELEASE_DATE " "), std::string::npos) << line;
}
