// SPDX-License-Identifier: GPL-3.0-or-later
// Files as their permissions say, also for a test that runs as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrix_test {

// While it lives, the calling thread meets files as their permissions say:
// it lays down the capabilities that override them (a thread's own, so the
// rest of the process keeps them), and takes them up again when it goes.
class FilePermissionsHold {
public:
    FilePermissionsHold() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        ::syscall(SYS_capset, &header_, held);
    }
    ~FilePermissionsHold() { ::syscall(SYS_capset, &header_, saved_); }
    FilePermissionsHold(const FilePermissionsHold&) = delete;
    FilePermissionsHold& operator=(const FilePermissionsHold&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

}  // namespace tavrix_test
