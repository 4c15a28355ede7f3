// SPDX-License-Identifier: GPL-3.0-or-later
// Network namespaces for tests: a test body runs again inside a namespace of
// its own, with its own hosts file, name service switch and resolver
// configuration, so that no lookup or packet leaves the machine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavrix_test {

struct NamespaceSetup {
    // Files placed in /etc/netns/NAME/ and seen as /etc/FILE inside.
    std::string hosts = "127.0.0.1 localhost\n";
    std::string nsswitch = "hosts: files\n";
    std::string resolv = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    // Runs in the parent after the namespace exists (lo is up): build links,
    // routers, start daemons. Its argument is the namespace's name.
    std::function<void(const std::string&)> setUp;
    // Runs in the parent after the child ended, before the namespace goes.
    std::function<void(const std::string&)> tearDown;
};

enum class NamespaceOutcome { Inside, RanChild, Skip };

// In the test process: creates the namespace, runs the current test inside
// it, reports its result, removes the namespace; returns RanChild (or Skip
// without root). In the process inside: returns Inside.
NamespaceOutcome EnterNamespace(const NamespaceSetup& net);
// In the test process: runs the current test again inside a mount namespace
// of its own (util-linux's unshare, every mount private), so that what it
// mounts is seen by it alone and goes with it; returns RanChild, or Skip
// without root. In the process inside: returns Inside.
NamespaceOutcome EnterMountNamespace();
// The namespace the current process runs in ("" outside).
std::string CurrentNamespace();
// Runs the current test again in a child process: `launcher` (a command and
// its arguments, or nothing) starts `program` (this test program when
// empty), filtered to the test, with `environment` added, so that the child
// knows where it runs. A failure there fails the test here; `where` says
// where it ran.
void RerunThisTest(std::vector<std::string> launcher, const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& where, const std::string& program = "");
// A name unique to this process and call, short enough for interface names.
std::string UniqueName(const std::string& prefix);

// Runs a shell command; returns its exit status. Failing set-up is fatal for
// the test, so set-up code checks it with ASSERT_EQ(0, Sh(...)).
int Sh(const std::string& command);
bool HaveCommand(const std::string& name);

}  // namespace tavrix_test

// Runs the rest of the test body inside a fresh network namespace.
#define TAVRIX_IN_NETNS(net)                                                                   \
    do {                                                                                       \
        switch (::tavrix_test::EnterNamespace(net)) {                                         \
        case ::tavrix_test::NamespaceOutcome::Skip:                                             \
            GTEST_SKIP() << "needs root and iproute2 to make a network namespace";              \
        case ::tavrix_test::NamespaceOutcome::RanChild: return;                                \
        case ::tavrix_test::NamespaceOutcome::Inside: break;                                   \
        }                                                                                      \
    } while (0)

// Runs the rest of the test body inside a fresh mount namespace.
#define TAVRIX_IN_MOUNTNS()                                                                    \
    do {                                                                                       \
        switch (::tavrix_test::EnterMountNamespace()) {                                       \
        case ::tavrix_test::NamespaceOutcome::Skip:                                             \
            GTEST_SKIP() << "needs root and unshare to make a mount namespace";                 \
        case ::tavrix_test::NamespaceOutcome::RanChild: return;                                \
        case ::tavrix_test::NamespaceOutcome::Inside: break;                                   \
        }                                                                                      \
    } while (0)
