// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that need more than the offscreen window system: the current test
// run again in a child process with a window system of its choosing, such as
// offscreen screens laid out as the test says, or a virtual X display with a
// real window manager (Xvfb and openbox).
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tavrix_test {

using Environment = std::vector<std::pair<std::string, std::string>>;

// In the test process: runs the current test again in a child process whose
// environment adds `env`, reports its result and returns false. In that
// child: returns true, and the test goes on.
bool RerunWith(const Environment& env);
// True in a child that RerunWith started.
bool InRerun();

// QT_QPA_PLATFORM for offscreen screens at these rectangles (x, y, width,
// height), the first one primary; the file is written under `dir`.
std::string OffscreenScreens(const std::string& dir, const std::vector<std::vector<int>>& screens);

// An X display of its own (Xvfb, 1280 x 1024) with openbox managing it; both
// end with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // "" when it runs; otherwise why not (a program missing).
    const std::string& Unavailable() const { return why_; }
    // ":N", for DISPLAY.
    const std::string& Name() const { return name_; }

private:
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string name_;
    std::string why_;
};

// Runs `command` with its output captured; "" when it fails.
std::string Output(const std::string& command);

}  // namespace tavrix_test
