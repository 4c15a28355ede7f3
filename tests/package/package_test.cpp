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
#include <filesystem>
#include <sstream>
#include <thread>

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
    fs::create_directories(work);
    ASSERT_EQ(0, Sh(std::string(TAVRIX_CPACK) + " -G DEB -B " + work.string() + " --config " TAVRIX_BUILD_DIR
                    "/CPackConfig.cmake >" + (work / "cpack.log").string() + " 2>&1"))
        << ReadFile(work / "cpack.log");
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().extension() == ".deb") deb = entry.path();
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
    const fs::path helper = root / "usr/lib/tavrix/tavrix-probe";
    for (const fs::path& file : {program, helper, desktop, metainfo, manual, root / "usr/share/icons/hicolor/32x32/apps/tavrix.png",
                                 help / "index.html", help / "ping.html", help / "settings.html",
                                 help / "command-line.html"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // Every page of the build's help is installed.
    for (const auto& page : fs::directory_iterator(TAVRIX_BUILD_DIR "/share/tavrix/help"))
        EXPECT_TRUE(fs::is_regular_file(help / page.path().filename())) << page.path().filename();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::perms p = entry.symlink_status().permissions();
        EXPECT_EQ(p & (fs::perms::set_uid | fs::perms::set_gid), fs::perms::none) << entry.path();
    }
    for (const fs::path& file : {program, helper})
        EXPECT_NE(fs::status(file).permissions() & fs::perms::others_exec, fs::perms::none) << file;

    EXPECT_EQ(0, Sh("appstreamcli validate --no-net " + metainfo.string() + " >/dev/null"))
        << Output("appstreamcli validate --no-net " + metainfo.string());
    EXPECT_EQ(0, Sh("desktop-file-validate " + desktop.string()))
        << Output("desktop-file-validate " + desktop.string());
    const std::string page = Output("MANWIDTH=80 man --warnings -l " + manual.string() + " 2>&1");
    EXPECT_NE(page.find("tavrix - Internet diagnostic tools"), std::string::npos) << page;
    EXPECT_NE(page.find("/usr/lib/tavrix/tavrix-probe"), std::string::npos);
    EXPECT_EQ(page.find("+ep /usr/bin/tavrix"), std::string::npos);
    EXPECT_NE(page.find("net.ipv4.ping_group_range"), std::string::npos);
    EXPECT_EQ(page.find("warning"), std::string::npos) << page;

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
