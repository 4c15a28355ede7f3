// SPDX-License-Identifier: GPL-3.0-or-later
// Capabilities through the system calls themselves: the helper needs three
// operations, not a library.
#include "probe/privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace probe {
namespace {

struct Sets {
    std::uint64_t effective = 0, permitted = 0, inheritable = 0;
};

constexpr std::uint64_t bit(int capability) { return std::uint64_t{1} << capability; }

bool get(Sets& out) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    out.effective = data[0].effective | std::uint64_t{data[1].effective} << 32;
    out.permitted = data[0].permitted | std::uint64_t{data[1].permitted} << 32;
    out.inheritable = data[0].inheritable | std::uint64_t{data[1].inheritable} << 32;
    return true;
}

bool set(const Sets& s) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    data[0] = {static_cast<std::uint32_t>(s.effective), static_cast<std::uint32_t>(s.permitted),
               static_cast<std::uint32_t>(s.inheritable)};
    data[1] = {static_cast<std::uint32_t>(s.effective >> 32), static_cast<std::uint32_t>(s.permitted >> 32),
               static_cast<std::uint32_t>(s.inheritable >> 32)};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

void Seal() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

bool KeepOnlyBindService(bool& canListen) {
    canListen = false;
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    if (::getegid() != group && ::setresgid(group, group, group) != 0) return false;
    if (::geteuid() != user) {
        // Setuid: become the user for good, keeping the capabilities that
        // root's ids gave across the change, to be cut down below.
        if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || ::setresuid(user, user, user) != 0) return false;
        ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
        uid_t r = 0, e = 0, s = 0;
        if (::getresuid(&r, &e, &s) != 0 || r != user || e != user || s != user) return false;
    }
    Sets now;
    if (!get(now)) return false;
    Sets kept;
    kept.permitted = now.permitted & bit(CAP_NET_BIND_SERVICE);
    if (!set(kept)) return false;
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    Sets after;
    if (!get(after) || after.permitted != kept.permitted || after.effective || after.inheritable) return false;
    canListen = after.permitted != 0;
    return true;
}

bool RaiseBindService() {
    Sets s;
    if (!get(s) || !(s.permitted & bit(CAP_NET_BIND_SERVICE))) return false;
    s.effective = bit(CAP_NET_BIND_SERVICE);
    return set(s);
}

bool DropAll() {
    Sets none;
    if (!set(none)) return false;
    Sets after;
    return get(after) && !after.effective && !after.permitted && !after.inheritable;
}

}  // namespace probe
