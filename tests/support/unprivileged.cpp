// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tavrix_test {

namespace fs = std::filesystem;

namespace {
constexpr const char* kEnv = "TAVRIX_AS_NOBODY";

// Whether nobody can run `path`: every folder above it must let them through.
bool NobodyCanRun(const std::string& path) { return Sh(AsNobody() + "test -x '" + path + "'") == 0; }
}  // namespace

std::string AsNobody() {
    return "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) + " --clear-groups ";
}

HelperCopy::HelperCopy(bool grant, const std::string& original) {
    char pattern[] = "/tmp/tavrix-helper-XXXXXX";
    if (!::mkdtemp(pattern)) {
        ADD_FAILURE() << "no folder for the helper copy";
        return;
    }
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0755);
    path_ = folder_ + "/tavrix-probe";
    std::error_code ec;
    fs::copy_file(original.empty() ? TAVRIX_PROBE_BUILT : original, path_, ec);
    if (ec) {
        ADD_FAILURE() << "cannot copy the helper: " << ec.message();
        return;
    }
    ::chmod(path_.c_str(), 0755);
    if (!grant) return;
    // The package's own grant, capabilities first and setuid root after.
    if (Sh(std::string(". '") + TAVRIX_GRANT_SCRIPT + "' && tavrix_grant_helper '" + path_ + "' 2>/dev/null") != 0) {
        ADD_FAILURE() << "the grant script failed on " << path_;
        return;
    }
    struct stat st {};
    ::stat(path_.c_str(), &st);
    granted_ = (st.st_mode & S_ISUID) ? "setuid root" : "capabilities";
    EXPECT_TRUE(NobodyCanRun(path_)) << path_;
}

HelperCopy::~HelperCopy() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

NamespaceOutcome EnterAsNobody() {
    if (std::getenv(kEnv)) return NamespaceOutcome::Inside;
    if (::geteuid() != 0 || !HaveCommand("setpriv")) return NamespaceOutcome::Skip;
    HelperCopy helper;
    if (helper.Granted().empty()) return NamespaceOutcome::RanChild;
    const fs::path home = fs::path(helper.Folder()) / "home";
    fs::create_directory(home);
    Sh("chown " + std::to_string(kNobody) + ":" + std::to_string(kNobody) + " '" + home.string() + "'");
    // A test program nobody cannot reach (below a private folder) runs from
    // a copy beside the helper.
    std::string program = fs::read_symlink("/proc/self/exe").string();
    if (!NobodyCanRun(program)) {
        const std::string copy = helper.Folder() + "/" + fs::path(program).filename().string();
        fs::copy_file(program, copy);
        program = copy;
    }
    RerunThisTest({"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                   "--clear-groups"},
                  {{kEnv, helper.Path()}, {"HOME", home.string()}}, "as nobody", program);
    return NamespaceOutcome::RanChild;
}

std::string NobodysHelper() {
    const char* path = std::getenv(kEnv);
    return path ? path : "";
}

}  // namespace tavrix_test
