// What the throughput tests share: the main window (whose speed-check server
// listens on port 19 of every address, so each test that opens it runs in a
// network namespace of its own), and the readout as a number.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/window.h"
#include "shell/main_window.h"
#include "shell/speed_server.h"
#include "tests/support/pump.h"

namespace tavrix_test {

inline std::string LocalHostname() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// A hosts file that gives this machine's name the address `address`, so the
// main window's reverse lookup completes and its server is set up.
inline std::string HostsNaming(const std::string& address, const std::string& extra = "") {
    return "127.0.0.1 localhost\n" + address + " " + LocalHostname() + "\n" + extra;
}

inline std::string Title(platform::HWND window) {
    char title[64] = {};
    platform::GetWindowTextA(window, title, sizeof title);
    return title;
}

inline platform::HWND OpenMain() {
    ResetQuit();
    return shell::CreateMainWindow(Instance());
}

// Opens the main window and waits until its server listens.
inline platform::HWND OpenServingMain() {
    const platform::HWND main = OpenMain();
    EXPECT_TRUE(PumpUntil([&] { return Title(main) == "Tavrix *"; })) << Title(main);
    return main;
}

// Closes the main window; the server window, which has no owner, is left to
// the caller.
inline void CloseMain(platform::HWND main) {
    if (platform::IsWindow(main)) CloseBox(main);
    EXPECT_TRUE(PumpUntil([] { return QuitSeen(); }));
}

// The number a "%.2f KB/sec" readout shows; -1 when it shows none.
inline double Rate(const std::string& readout) {
    char* end = nullptr;
    const double value = std::strtod(readout.c_str(), &end);
    return end != readout.c_str() && std::string(end) == " KB/sec" ? value : -1;
}

}  // namespace tavrix_test
