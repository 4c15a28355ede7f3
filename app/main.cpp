// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point: answer --help and --version, or bring the window system up,
// make the resources reachable and run the main window's loop.
#include <cstdio>

#include "app/command_line.h"
#include "platform/resource.h"
#include "platform/system.h"
#include "resources/module.h"
#include "shell/main_window.h"

int main(int argc, char** argv) {
    if (const std::optional<int> answered = app::AnswerCommandLine(argc, argv, stdout, stderr)) return *answered;
    platform::InitApplication(argc, argv);
    const platform::HINSTANCE instance = platform::RegisterModule(resources::Module());
    const int code = shell::WinMain(instance);
    platform::ShutdownApplication();
    return code;
}
