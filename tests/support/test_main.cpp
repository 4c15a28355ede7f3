// SPDX-License-Identifier: GPL-3.0-or-later
// Every test process: the offscreen window system, a fresh settings folder,
// the program's resources, message boxes that close themselves, and no
// privileged helper unless the test names one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/resource.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "resources/module.h"
#include "shell/conventions.h"
#include "shell/settings.h"
#include "tests/support/pump.h"

namespace tavrix_test {
namespace {
std::string g_settingsDir;
platform::HINSTANCE g_instance = 0;
}  // namespace

const std::string& SettingsDir() { return g_settingsDir; }
platform::HINSTANCE Instance() { return g_instance; }

}  // namespace tavrix_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/tavrix-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return 2;
    tavrix_test::g_settingsDir = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    const std::string runtime = std::string(dir) + "/runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    platform::InitApplication(argc, argv);
    tavrix_test::g_instance = platform::RegisterModule(resources::Module());
    shell::SetInstance(tavrix_test::g_instance);
    shell::BuildSettingsPath();
    platform::testing::SetAutoDismissMessageBoxes(true);
    platform::testing::SetDryRunShell(true);
    // A test that wants the privileged helper names the copy it prepared.
    platform::testing::SetProbeHelper("");

    const int result = RUN_ALL_TESTS();
    platform::ShutdownApplication();
    platform::JoinAllThreads();
    std::error_code ec;
    std::filesystem::remove_all(tavrix_test::g_settingsDir, ec);
    return result;
}
