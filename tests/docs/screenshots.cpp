// Renders the pictures in docs/: `tavrix_screenshots DIR` (as root, so that
// every lookup stays inside a network namespace of its own).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "lookup/resolver.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "shell/main_window.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {
std::string Out(const char* name) {
    const char* dir = std::getenv("TAVRIX_DOCS_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}
std::string LocalHostname() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}
}  // namespace

TEST(Docs, MainWindowAndResolver) {
    NamespaceSpec spec;
    spec.hosts = "127.0.0.1 localhost\n192.0.2.10 workstation.example.net " + LocalHostname() +
                 "\n192.0.2.80 www.example.net web.example.net mirror.example.net\n192.0.2.81 www.example.net\n";
    TAVRIX_IN_NETNS(spec);
    HWND main = shell::CreateMainWindow(Instance());
    ASSERT_TRUE(PumpUntil([&] { return Text(main, IDC_ASSIGNED_HOSTNAME) != ""; }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(main, Out("main-window.png")));

    Click(main, IDC_HOSTLOOKUP);
    HWND resolver = shell::ToolSlot(shell::Tool::Resolver);
    TypeText(resolver, IDC_RESOLVER_HOST, "www.example.net");
    Click(resolver, IDC_RESOLVER_RESOLVE);
    ASSERT_TRUE(PumpUntil([&] { return Text(resolver, IDC_RESOLVER_NAME) != ""; }));
    PumpFor(100ms);
    EXPECT_TRUE(Screenshot(resolver, Out("resolver.png")));
    DestroyWindow(main);
    PumpUntil([] { return QuitSeen(); });
}
