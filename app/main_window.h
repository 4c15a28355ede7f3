// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the machine's identity, the tool commands, and the one
// message loop of the process.
#pragma once

#include "platform/window.h"

namespace app {

inline constexpr const char* kMainClass = "Tavrix";
inline constexpr const char* kMainSection = "Tavrix";

// Registers the class, creates and shows the main window and runs the loop
// until the quit message; returns its code.
int WinMain(platform::HINSTANCE instance);

// The start-up steps without the loop (tests run the loop themselves).
platform::HWND CreateMainWindow(platform::HINSTANCE instance);

platform::LRESULT MainWndProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

}  // namespace app
