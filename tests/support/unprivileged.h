// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that run as an ordinary user, as the program's users do: nobody
// (65534), no supplementary groups, HOME in a folder of its own. What needs
// a privilege then goes through the privileged helper, as a copy of the
// built one that holds the rights the package's post-install script gives
// (probe/grant.sh: its two capabilities, or setuid root where the file
// system cannot hold them), in a folder every user can reach.
#pragma once

#include <string>

#include "tests/support/netns.h"

namespace tavrix_test {

inline constexpr unsigned kNobody = 65534;

// A copy of the built helper (or of `original`) in a folder of its own that
// every user can reach, granted the helper's rights when `grant` is set.
// Folder and copy go with this object.
class HelperCopy {
public:
    explicit HelperCopy(bool grant = true, const std::string& original = "");
    ~HelperCopy();
    HelperCopy(const HelperCopy&) = delete;
    HelperCopy& operator=(const HelperCopy&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& Folder() const { return folder_; }
    // What the grant gave: "capabilities", "setuid root", or "" (none asked
    // or it failed, which the constructor reports as a test failure).
    const std::string& Granted() const { return granted_; }

private:
    std::string folder_, path_, granted_;
};

// In the test process (root): prepares a granted helper copy, runs the
// current test again as nobody and reports how it went; returns RanChild,
// or Skip without root or setpriv. In the process that runs as nobody:
// returns Inside.
NamespaceOutcome EnterAsNobody();
// In the process that runs as nobody: the helper copy prepared for it.
std::string NobodysHelper();

// The command line prefix that runs a program as nobody.
std::string AsNobody();

}  // namespace tavrix_test

// Runs the rest of the test body as nobody, with a granted helper copy.
#define TAVRIX_AS_NOBODY()                                                                     \
    do {                                                                                       \
        switch (::tavrix_test::EnterAsNobody()) {                                             \
        case ::tavrix_test::NamespaceOutcome::Skip:                                             \
            GTEST_SKIP() << "needs root and setpriv to run as an ordinary user";                \
        case ::tavrix_test::NamespaceOutcome::RanChild: return;                                \
        case ::tavrix_test::NamespaceOutcome::Inside: break;                                   \
        }                                                                                      \
    } while (0)
