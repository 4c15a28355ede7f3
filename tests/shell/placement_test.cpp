// SPDX-License-Identifier: GPL-3.0-or-later
// Where windows open from what the settings file says: nothing in it may
// crash the program or put a window where the user cannot reach it, and what
// is reasonable comes back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/main_window.h"
#include "platform/profile.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "shell/settings.h"
#include "tests/support/display.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/tools.h"

using namespace platform;
using namespace tavrix_test;

namespace {

// Positions and sizes as a settings file may hold them; "-" leaves the key out.
struct Saved {
    const char* left;
    const char* top;
    const char* width;
    const char* height;
};

const Saved kExtremes[] = {
    {"2147483647", "100", "450", "300"},
    {"100", "2147483647", "450", "300"},
    {"-2147483648", "-2147483648", "450", "300"},
    {"99999999999999999999", "99999999999999999999", "99999999999999999999", "99999999999999999999"},
    {"2147483600", "2147483600", "2147483647", "2147483647"},
    {"-99999999999999999999", "50", "-99999999999999999999", "-5"},
    {"140", "100", "0", "0"},
    {"140", "100", "1", "1"},
    {"140", "100", "-450", "-300"},
    {"140", "100", "2147483647", "2147483647"},
    {"140", "100", "100000", "300"},
    {"abc", "", "px", "-"},
    {"32768", "-32769", "450", "300"},
    {"790", "790", "450", "300"},
    {"-5000", "300", "450", "300"},
    {"300", "-40", "450", "300"},
};

void WriteSection(const char* section, const Saved& s) {
    std::string text = "[" + std::string(section) + "]\n";
    for (const auto& [key, value] : {std::pair{"Left", s.left}, std::pair{"Top", s.top}, std::pair{"Width", s.width},
                                     std::pair{"Height", s.height}})
        if (std::string(value) != "-") text += std::string(key) + "=" + value + "\n";
    WriteFile(SettingsFile(), text);
}

RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// A user can reach the window's title bar: its middle row on a screen, over
// 40 pixels of its width.
void ExpectReachable(HWND hwnd) {
    const RECT r = WindowRect(hwnd);
    const std::int64_t width = std::int64_t{r.right} - r.left;
    const std::int64_t row = std::int64_t{r.top} + shell::kTitleBarRow;
    bool reachable = false;
    for (HMONITOR m = 1; m < 16; ++m) {
        MONITORINFO info;
        if (!GetMonitorInfoA(m, &info)) break;
        const std::int64_t shown = std::min<std::int64_t>(r.right, info.rcWork.right) - std::max<std::int64_t>(r.left, info.rcWork.left);
        if (row >= info.rcWork.top && row < info.rcWork.bottom && shown >= std::min<std::int64_t>(width, 40))
            reachable = true;
    }
    EXPECT_TRUE(reachable) << "title bar out of reach at " << r.left << ", " << r.top << ", width " << width;
}

// The size a tool gets from its template alone.
RECT TemplateSize(const ToolDialog& t) {
    const HWND bare = CreateDialogParamA(Instance(), t.templateId, 0,
                                         [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; }, 0);
    const RECT r = WindowRect(bare);
    DestroyWindow(bare);
    return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

// A saved size is used when a user could have made it: no smaller than the
// smallest window, no larger than the screen.
bool Usable(const Saved& s) {
    if (std::string(s.width) == "-" || std::string(s.height) == "-") return false;
    const long long w = std::atoll(s.width), h = std::atoll(s.height);
    return w >= GetSystemMetrics(SM_CXMINTRACK) && h >= GetSystemMetrics(SM_CYMINTRACK) &&
           w <= GetSystemMetrics(SM_CXSCREEN) && h <= GetSystemMetrics(SM_CYSCREEN);
}

class Placement : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    }
    void TearDown() override {
        WSACleanup();
        std::remove(SettingsFile().c_str());
    }
};

// Every tool, from every extreme: it opens within reach, at a size a user
// could have given it (the saved one when it is, else its template's), and
// comes back exactly there after a close.
TEST_F(Placement, ExtremeSettingsKeepEveryToolWithinReach) {
    for (const ToolDialog& t : BuiltTools()) {
        const RECT bare = TemplateSize(t);
        for (const Saved& s : kExtremes) {
            SCOPED_TRACE(std::string(t.name) + " at " + s.left + ", " + s.top + ", " + s.width + " x " + s.height);
            WriteSection(t.section, s);
            HWND dialog = OpenTool(t, Instance());
            ASSERT_NE(dialog, 0u);
            PumpFor(std::chrono::milliseconds(5));
            ExpectReachable(dialog);
            const RECT r = WindowRect(dialog);
            if (t.resizable && Usable(s)) {
                EXPECT_EQ(r.right - r.left, std::atoi(s.width));
                EXPECT_EQ(r.bottom - r.top, std::atoi(s.height));
            } else {
                EXPECT_EQ(r.right - r.left, bare.right);
                EXPECT_EQ(r.bottom - r.top, bare.bottom);
            }
            CloseBox(dialog);
            ASSERT_TRUE(PumpUntil([&] { return !IsWindow(dialog); }));
            dialog = OpenTool(t, Instance());
            const RECT again = WindowRect(dialog);
            EXPECT_EQ(again.left, r.left);
            EXPECT_EQ(again.top, r.top);
            EXPECT_EQ(again.right, r.right);
            EXPECT_EQ(again.bottom, r.bottom);
            DestroyWindow(dialog);
        }
    }
}

// A window within reach stays exactly where it was saved, also partly off
// the screen.
TEST_F(Placement, AReachableWindowStaysWhereItWasSaved) {
    const ToolDialog& finger = BuiltTools()[3];
    for (const Saved s : {Saved{"0", "0", "450", "300"}, Saved{"-400", "50", "450", "300"},
                          Saved{"700", "400", "450", "300"}, Saved{"300", "-9", "450", "300"},
                          Saved{"200", "780", "450", "300"}, Saved{"100", "100", "130", "70"}}) {
        SCOPED_TRACE(std::string(s.left) + ", " + s.top);
        WriteSection(finger.section, s);
        const HWND dialog = OpenTool(finger, Instance());
        const RECT r = WindowRect(dialog);
        EXPECT_EQ(r.left, std::atoi(s.left));
        EXPECT_EQ(r.top, std::atoi(s.top));
        EXPECT_EQ(r.right - r.left, std::atoi(s.width));
        EXPECT_EQ(r.bottom - r.top, std::atoi(s.height));
        DestroyWindow(dialog);
    }
}

// Two screens side by side, the right one taller: a title bar below the left
// one is out of reach, though the right one reaches that low.
TEST_F(Placement, ATitleBarOffEveryScreenComesToTheNearestOne) {
    if (!RerunWith({{"QT_QPA_PLATFORM", OffscreenScreens(SettingsDir(), {{0, 0, 1024, 768}, {1024, 0, 800, 1200}})}}))
        return;
    const ToolDialog& finger = BuiltTools()[3];
    struct Case {
        Saved saved;
        int left, top;
    };
    const Case cases[] = {
        {{"1200", "1000", "450", "300"}, 1200, 1000},  // on the right screen: stays
        {{"900", "1000", "450", "300"}, 900, 1000},    // its title bar reaches the right screen
        {{"300", "1000", "450", "300"}, 300, 768 - 300},
        {{"-1000", "100", "450", "300"}, 0, 100},
        {{"1500", "1190", "450", "300"}, 1824 - 450, 1200 - 300},
        {{"1100", "-500", "450", "300"}, 1100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.saved.left) + ", " + c.saved.top);
        WriteSection(finger.section, c.saved);
        const HWND dialog = OpenTool(finger, Instance());
        const RECT r = WindowRect(dialog);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right - r.left, 450);
        ExpectReachable(dialog);
        DestroyWindow(dialog);
    }
    // A saved size larger than the screen it opens on gives way to the template's.
    WriteSection(finger.section, {"1100", "0", "801", "1200"});
    const HWND dialog = OpenTool(finger, Instance());
    EXPECT_EQ(WindowRect(dialog).right - WindowRect(dialog).left, TemplateSize(finger).right);
    DestroyWindow(dialog);
}

// The main window from every extreme: the program starts, within reach; its
// rule for a window closed beyond x = 2000 stays as it was.
TEST(MainWindowPlacement, ExtremeSettingsStartWithinReach) {
    TAVRIX_IN_NETNS(NamespaceSetup{});
    for (const Saved& s : kExtremes) {
        SCOPED_TRACE(std::string(s.left) + ", " + s.top + ", " + s.width + " x " + s.height);
        WriteSection("Tavrix", s);
        ResetQuit();
        const HWND main = app::CreateMainWindow(Instance());
        ASSERT_NE(main, 0u);
        PumpFor(std::chrono::milliseconds(5));
        ExpectReachable(main);
        const RECT r = WindowRect(main);
        CloseBox(main);
        ASSERT_TRUE(PumpUntil([] { return QuitSeen(); }));
        const int saved = static_cast<int>(GetPrivateProfileIntA("Tavrix", "Left", -1, SettingsFile().c_str()));
        EXPECT_EQ(saved, r.left > 2000 ? 200 : r.left);
    }
}

}  // namespace
