// SPDX-License-Identifier: GPL-3.0-or-later
// Under a real window manager (openbox on a virtual X display): a window
// opened, closed and opened again stands exactly where it stood and is
// exactly as large, twenty times over, whatever closed it. The frame the
// manager puts around a window is only known once it is shown.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/profile.h"
#include "platform/sockets.h"
#include "shell/main_window.h"
#include "tests/support/display.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/tools.h"

using namespace platform;
using namespace resources;
using namespace tavrix_test;

namespace {

// In the test process: a display with its window manager for the child that
// runs the test, which reaches it through DISPLAY. The child starts none.
class ManagedDisplay {
public:
    ManagedDisplay() {
        if (!CurrentNamespace().empty()) return;
        display_.emplace();
        if (!display_->Unavailable().empty()) return;
        for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        ::setenv("DISPLAY", display_->Name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    ~ManagedDisplay() {
        if (!display_ || !display_->Unavailable().empty()) return;
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::string Unavailable() const { return display_ ? display_->Unavailable() : ""; }

private:
    std::optional<VirtualDisplay> display_;
    Environment saved_;
};

NamespaceSetup Net() {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost " + LocalHostname() + "\n";
    return net;
}

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
    std::ostringstream s;
    s << r.left << ", " << r.top << ", " << r.right - r.left << " x " << r.bottom - r.top;
    return s.str();
}

std::string WindowId(HWND hwnd) { return std::to_string(Frame(hwnd)->winId()); }

// The outer rectangle as the X server and the window manager tell it: the
// window's place on the screen, widened by the frame the manager announces.
// Nothing while the manager has not framed it yet.
std::optional<RECT> ManagedRect(HWND hwnd) {
    std::istringstream info(Output("xwininfo -id " + WindowId(hwnd) + " 2>/dev/null"));
    int x = 0, y = 0, width = 0, height = 0, found = 0;
    for (std::string line; std::getline(info, line);) {
        auto value = [&](const char* label, int& out) {
            if (const auto at = line.find(label); at != std::string::npos) {
                out = std::atoi(line.c_str() + at + std::strlen(label));
                ++found;
            }
        };
        value("Absolute upper-left X:", x);
        value("Absolute upper-left Y:", y);
        value("Width:", width);
        value("Height:", height);
    }
    const std::string extents = Output("xprop -id " + WindowId(hwnd) + " _NET_FRAME_EXTENTS 2>/dev/null");
    int l = 0, r = 0, t = 0, b = 0;
    const auto eq = extents.find('=');
    if (found != 4 || eq == std::string::npos ||
        std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &l, &r, &t, &b) != 4)
        return std::nullopt;
    return RECT{x - l, y - t, x + width + r, y + height + b};
}

RECT SavedRect(const char* section) {
    auto get = [&](const char* key) {
        return static_cast<int>(GetPrivateProfileIntA(section, key, -99999, SettingsFile().c_str()));
    };
    return RECT{get("Left"), get("Top"), get("Left") + get("Width"), get("Top") + get("Height")};
}

// Ways a user closes a window, each through the window manager or the window.
using Closer = std::function<void(HWND)>;
struct NamedCloser {
    const char* name;
    Closer close;
};

void Xdotool(const std::string& args) { ASSERT_EQ(Sh("xdotool " + args + " >/dev/null 2>&1"), 0) << args; }

// The close box at the right end of openbox's title bar.
const NamedCloser kCloseBox{"close box", [](HWND hwnd) {
                                const std::optional<RECT> r = ManagedRect(hwnd);
                                ASSERT_TRUE(r);
                                Xdotool("mousemove " + std::to_string(r->right - 12) + " " +
                                        std::to_string(r->top + 10) + " click 1");
                            }};
// The window manager's key for closing the active window.
const NamedCloser kAltF4{"Alt+F4", [](HWND hwnd) {
                             Xdotool("windowactivate --sync " + WindowId(hwnd));
                             Xdotool("key alt+F4");
                         }};
// A dialog's own "Close" button, clicked with the mouse.
const NamedCloser kCloseButton{"Close button", [](HWND hwnd) {
                                   QWidget* button = Widget(hwnd, IDC_CLOSE);
                                   ASSERT_NE(button, nullptr);
                                   const QPoint at = button->mapToGlobal(button->rect().center());
                                   Xdotool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                                           " click 1");
                               }};

// Opens a window twenty times, each time closed by the next closer in turn:
// every time it stands where the first one stood, as large, and the settings
// file says so.
void TwentyTimes(const char* section, const std::function<HWND()>& open, const std::vector<NamedCloser>& closers,
                 const std::function<bool(HWND)>& closed) {
    std::optional<RECT> first;
    for (int i = 0; i < 20; ++i) {
        const NamedCloser& closer = closers[static_cast<std::size_t>(i) % closers.size()];
        SCOPED_TRACE("round " + std::to_string(i + 1) + ", then " + closer.name);
        const HWND hwnd = open();
        ASSERT_NE(hwnd, 0u);
        // The window stands where it should once the manager has framed it.
        std::optional<RECT> managed;
        const RECT wanted = first ? *first : SavedRect(section);
        RECT reported{};
        PumpUntil([&] {
            managed = ManagedRect(hwnd);
            GetWindowRect(hwnd, &reported);
            return managed && *managed == reported && (!first || *managed == *first);
        }, std::chrono::seconds(5));
        ASSERT_TRUE(managed) << "never framed";
        if (!first) {
            first = managed;
            // A fixed window keeps its size; where it stands comes from the file.
            EXPECT_EQ(managed->left, wanted.left);
            EXPECT_EQ(managed->top, wanted.top);
        }
        EXPECT_EQ(Show(*managed), Show(*first));
        EXPECT_EQ(Show(reported), Show(*first)) << "what the program measures";
        closer.close(hwnd);
        ASSERT_TRUE(PumpUntil([&] { return closed(hwnd); }, std::chrono::seconds(5))) << "not closed";
        EXPECT_EQ(Show(SavedRect(section)), Show(*first)) << "what the settings file keeps";
        if (::testing::Test::HasFailure()) return;
    }
}

class WindowManager : public ::testing::Test {
protected:
    void StartMain() {
        ResetQuit();
        main = shell::CreateMainWindow(Instance());
        ASSERT_NE(main, 0u);
    }
    void TearDown() override {
        if (IsWindow(main)) DestroyWindow(main);
        PumpFor(std::chrono::milliseconds(20));
    }
    HWND main = 0;
};

}  // namespace

#define TAVRIX_ON_MANAGED_DISPLAY()                                                   \
    ManagedDisplay display;                                                           \
    if (!display.Unavailable().empty()) GTEST_SKIP() << display.Unavailable();        \
    TAVRIX_IN_NETNS(Net());                                                           \
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")

TEST_F(WindowManager, TheMainWindowReopensWhereItWas) {
    TAVRIX_ON_MANAGED_DISPLAY();
    WriteFile(SettingsFile(), "[Tavrix]\nLeft=300\nTop=200\n");
    TwentyTimes(
        "Tavrix",
        [&] {
            StartMain();
            return main;
        },
        {kCloseBox, kAltF4}, [](HWND) { return QuitSeen(); });
}

TEST_F(WindowManager, AFixedToolReopensWhereItWas) {
    TAVRIX_ON_MANAGED_DISPLAY();
    WriteFile(SettingsFile(), "[DNS Lookup]\nLeft=420\nTop=330\n");
    StartMain();
    const ToolDialog& resolver = BuiltTools()[0];
    TwentyTimes(
        resolver.section, [&] { return OpenTool(resolver, Instance(), main); }, {kCloseBox, kAltF4, kCloseButton},
        [](HWND hwnd) { return !IsWindow(hwnd); });
}

TEST_F(WindowManager, AResizableToolReopensWhereItWasAndAsLarge) {
    TAVRIX_ON_MANAGED_DISPLAY();
    WriteFile(SettingsFile(), "[Finger]\nLeft=250\nTop=150\nWidth=520\nHeight=340\n");
    StartMain();
    const ToolDialog& finger = BuiltTools()[3];
    TwentyTimes(
        finger.section, [&] { return OpenTool(finger, Instance(), main); }, {kCloseBox, kAltF4},
        [](HWND hwnd) { return !IsWindow(hwnd); });
    EXPECT_EQ(Show(SavedRect(finger.section)), "250, 150, 520 x 340");
}

// A window whose saved place is far off comes back onto the screen, and the
// whole of it, title bar, menu bar and frame, lies on the screen once the
// manager has framed it: the frame the program could only guess before the
// first window was framed does not push its bottom or right edge off.
TEST_F(WindowManager, AWindowBroughtBackFromFarOffLiesWhollyOnTheScreen) {
    TAVRIX_ON_MANAGED_DISPLAY();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const ToolDialog& resolver = BuiltTools()[0];
    const ToolDialog& finger = BuiltTools()[3];
    const struct {
        const char* section;
        std::function<HWND()> open;
    } kWindows[] = {
        {"Tavrix",
         [&] {
             StartMain();
             return main;
         }},
        {resolver.section, [&] { return OpenTool(resolver, Instance(), main); }},
        {finger.section, [&] { return OpenTool(finger, Instance(), main); }},
    };
    const char* const kFarOff[][2] = {
        {"100", "2147483647"}, {"2147483647", "100"}, {"2147483647", "2147483647"}, {"-2147483648", "-2147483648"}};
    for (const auto& w : kWindows) {
        for (const auto& at : kFarOff) {
            SCOPED_TRACE(std::string(w.section) + " saved at " + at[0] + ", " + at[1]);
            const std::string mainSection = std::string(w.section) == "Tavrix" ? "" : "[Tavrix]\nLeft=300\nTop=200\n";
            WriteFile(SettingsFile(), mainSection + "[" + w.section + "]\nLeft=" + at[0] + "\nTop=" + at[1] +
                                          "\nWidth=450\nHeight=300\n");
            // The tools stand over a main window that is already framed; the
            // main window is the first window of its program.
            if (std::string(w.section) != "Tavrix" && !IsWindow(main)) StartMain();
            const HWND hwnd = w.open();
            ASSERT_NE(hwnd, 0u);
            std::optional<RECT> managed;
            RECT reported{};
            PumpUntil([&] {
                managed = ManagedRect(hwnd);
                GetWindowRect(hwnd, &reported);
                return managed && *managed == reported;
            }, std::chrono::seconds(5));
            ASSERT_TRUE(managed) << "never framed";
            EXPECT_EQ(Show(reported), Show(*managed)) << "what the program measures";
            EXPECT_TRUE(managed->left >= screen.left() && managed->top >= screen.top() &&
                        managed->right <= screen.left() + screen.width() &&
                        managed->bottom <= screen.top() + screen.height())
                << Show(*managed) << " is not wholly on the screen";
            DestroyWindow(hwnd);
            PumpFor(std::chrono::milliseconds(20));
        }
    }
}
