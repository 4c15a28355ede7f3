// SPDX-License-Identifier: GPL-3.0-or-later
// What the throughput tests share: the main window (whose speed-check server
// listens on port 19 of every address, so each test that opens it runs in a
// network namespace of its own), and the readout as a number.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "platform/window.h"
#include "tests/support/pump.h"
#include "throughput/speed_server.h"

namespace tavrix_test {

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

// The main window for one test. However the test ends, the window and any
// transfer its server still runs end with this object, so that a failing
// test cannot leave a sender that keeps the process from ending.
class MainUnderTest {
public:
    // With `serving`, waits until its server listens.
    explicit MainUnderTest(bool serving = true) {
        ResetQuit();
        hwnd = app::CreateMainWindow(Instance());
        if (serving) {
            EXPECT_TRUE(PumpUntil([&] { return Title(hwnd) == "Tavrix *"; })) << Title(hwnd);
        }
    }
    ~MainUnderTest() {
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        throughput::ClearSpeedBusy();
        if (const platform::HWND server = throughput::SpeedServerDialog(); platform::IsWindow(server))
            platform::DestroyWindow(server);
        PumpFor(std::chrono::milliseconds(10));
    }
    MainUnderTest(const MainUnderTest&) = delete;
    MainUnderTest& operator=(const MainUnderTest&) = delete;
    operator platform::HWND() const { return hwnd; }

    // The close box; the server window, which has no owner, stays.
    void Close() {
        if (platform::IsWindow(hwnd)) CloseBox(hwnd);
        EXPECT_TRUE(PumpUntil([] { return QuitSeen(); }));
    }

    platform::HWND hwnd = 0;
};

// The number a "%.2f KB/sec" readout shows; -1 when it shows none.
inline double Rate(const std::string& readout) {
    char* end = nullptr;
    const double value = std::strtod(readout.c_str(), &end);
    return end != readout.c_str() && std::string(end) == " KB/sec" ? value : -1;
}

}  // namespace tavrix_test
