// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/privilege_check.h"

#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

namespace app {
namespace {

constexpr const char* kSelf = "/proc/self/exe";

bool holdsCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return data[0].permitted || data[1].permitted;
}

// The program's own file is setuid or setgid, or carries file capabilities:
// refused also when root runs it, so that the file does not stay that way.
bool fileIsPrivileged() {
    struct stat st {};
    if (::stat(kSelf, &st) == 0 && (st.st_mode & (S_ISUID | S_ISGID))) return true;
    return ::getxattr(kSelf, "security.capability", nullptr, 0) > 0;
}

}  // namespace

bool RefusesPrivilege() {
    // The kernel marks a start that raised the process's rights (AT_SECURE);
    // ids that differ, or a normal user's process that holds capabilities
    // (ambient ones, say), are privileges all the same.
    const bool raised = ::getauxval(AT_SECURE) != 0 || ::getuid() != ::geteuid() || ::getgid() != ::getegid() ||
                        (::getuid() != 0 && holdsCapabilities());
    if (!raised && !fileIsPrivileged()) return false;
    char path[4096] = "tavrix";
    const ssize_t n = ::readlink(kSelf, path, sizeof path - 1);
    if (n > 0) path[n] = '\0';
    std::fprintf(stderr,
                 "tavrix: refusing to run setuid, setgid or with capabilities, which would let any local user load "
                 "code into it; its helper tavrix-probe holds what Ping, Traceroute and the speed-check server need "
                 "(as root: setcap -r %s; chmod ug-s %s)\n",
                 path, path);
    return true;
}

}  // namespace app
