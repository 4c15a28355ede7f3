// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point: refuse to run with a privilege, answer --help and --version,
// or bring the window system up, make the resources reachable and run the
// main window's loop.
#include <cstdio>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/privilege_check.h"
#include "platform/resource.h"
#include "platform/system.h"
#include "resources/module.h"

int main(int argc, char** argv) {
    // Before Qt looks for its plug-ins, whose paths it reads from the environment.
    if (app::RefusesPrivilege()) return 1;
    if (const std::optional<int> answered = app::AnswerCommandLine(argc, argv, stdout, stderr)) return *answered;
    platform::InitApplication(argc, argv);
    const platform::HINSTANCE instance = platform::RegisterModule(resources::Module());
    const int code = app::WinMain(instance);
    platform::ShutdownApplication();
    return code;
}
