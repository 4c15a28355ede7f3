// SPDX-License-Identifier: GPL-3.0-or-later
// The program never holds a privilege: a copy of it that is setuid, setgid or
// has file capabilities refuses to start, with one line that says why,
// before Qt looks for a single plug-in (whose paths any user could choose).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/netns.h"
#include "tests/support/unprivileged.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

TEST(ProgramPrivileges, RefusesToStartSetuidSetgidOrWithCapabilities) {
    if (::geteuid() != 0 || !HaveCommand("setpriv") || !HaveCommand("setcap"))
        GTEST_SKIP() << "needs root, setpriv and setcap (libcap2-bin)";
    struct Case {
        const char* what;
        const char* grant;  // run on the copy, COPY
        bool asNobody;
    };
    const Case cases[] = {
        {"capabilities, an ordinary user", "setcap cap_net_raw,cap_net_bind_service+ep COPY", true},
        {"capabilities, root", "setcap cap_net_raw+ep COPY", false},
        {"setuid root", "chown root:root COPY && chmod 4755 COPY", true},
        {"setgid", "chgrp root COPY && chmod 2755 COPY", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char pattern[] = "/tmp/tavrix-program-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const fs::path folder = pattern;
        // The copy, privileged as it is, goes however the case ends.
        struct Removed {
            fs::path path;
            ~Removed() {
                std::error_code ec;
                fs::remove_all(path, ec);
            }
        } removed{folder};
        ::chmod(folder.c_str(), 0755);
        const fs::path copy = folder / "tavrix";
        fs::copy_file(TAVRIX_PROGRAM, copy);
        std::string grant = c.grant;
        for (std::size_t at; (at = grant.find("COPY")) != std::string::npos;) grant.replace(at, 4, copy.string());
        ASSERT_EQ(0, Sh(grant));

        const fs::path err = folder / "stderr";
        const int status = Sh("QT_QPA_PLATFORM=offscreen QT_DEBUG_PLUGINS=1 " + std::string(c.asNobody ? AsNobody() : "") +
                              copy.string() + " 2>" + err.string() + " </dev/null");
        EXPECT_EQ(status, 1);
        std::ifstream in(err);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // In a sanitizer build the leak checker, which runs at the exit,
            // cannot trace a setuid or setgid process and says so: its lines
            // ("==PID==...") are the run-time's, not the program's.
            if (line.rfind("==", 0) == 0) continue;
            lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 1u) << "more than the one line (did Qt look for plug-ins?)";
        EXPECT_EQ(lines[0].rfind("tavrix: refusing to run setuid, setgid or with capabilities", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("tavrix-probe"), std::string::npos) << lines[0];
    }
}
