// SPDX-License-Identifier: GPL-3.0-or-later
// Under a real window manager (openbox on a virtual X display): a window
// opened, closed and opened again stands exactly where it stood and is
// exactly as large, twenty times over, whatever closed it. The frame the
// manager puts around a window is only known once it is shown.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QMessageBox>
#include <QGuiApplication>
#include <QTimer>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "platform/profile.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "tests/support/display.h"
#include "tests/support/netns.h"
#include "tests/support/pump.h"
#include "tests/support/star_reader.h"
#include "tests/support/tools.h"
#include "throughput/speed_server.h"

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

// What a user may do with each kind of window: none that is fixed can be
// maximized or resized; one that offers no minimize box (a box, a tool window,
// a fixed dialog without one) offers to be closed only.
struct Offers {
    bool minimize;
    bool resize;
};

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

// Ways a user closes a window, each through the window manager or the
// window; each is told how to see that the window has closed.
using Closed = std::function<bool(HWND)>;
using Closer = std::function<void(HWND, const Closed&)>;
struct NamedCloser {
    const char* name;
    Closer close;
};

void Xdotool(const std::string& args) { ASSERT_EQ(Sh("xdotool " + args + " >/dev/null 2>&1"), 0) << args; }

// What the window manager lets a user do with a window (its
// _NET_WM_ALLOWED_ACTIONS, without the prefix): "MINIMIZE", "RESIZE" ...
std::string AllowedActions(HWND hwnd) {
    std::string actions = Output("xprop -id " + WindowId(hwnd) + " _NET_WM_ALLOWED_ACTIONS 2>/dev/null");
    for (std::size_t at; (at = actions.find("_NET_WM_ACTION_")) != std::string::npos;) actions.erase(at, 15);
    return actions;
}

bool Allows(HWND hwnd, const std::string& action) {
    const std::string actions = AllowedActions(hwnd) + ",";
    return actions.find(" " + action + ",") != std::string::npos;
}

// The window that has the keyboard focus, as the X server says.
std::string ActiveWindowId() {
    std::string id = Output("xdotool getactivewindow 2>/dev/null");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// Runs a shell command on a thread of its own while the program's loop
// runs, so that what it does to the display (keys typed) reaches the
// program as it would from a user.
void WhileLoopRuns(const std::string& command) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        Sh(command);
        done = true;
    });
    PumpUntil([&] { return done.load(); }, std::chrono::seconds(20));
    t.join();
}

// The close box at the right end of openbox's title bar.
const NamedCloser kCloseBox{"close box", [](HWND hwnd, const Closed&) {
                                const std::optional<RECT> r = ManagedRect(hwnd);
                                ASSERT_TRUE(r);
                                Xdotool("mousemove " + std::to_string(r->right - 12) + " " +
                                        std::to_string(r->top + 10) + " click 1");
                            }};
// The window manager's key for closing the active window. The key acts on
// the window the manager holds active, so it is pressed only once the X
// server says that is this one; a press the manager let pass while it was
// still settling its focus is pressed again, as a user would, but only
// while this window is still open and still has the focus.
const NamedCloser kAltF4{"Alt+F4", [](HWND hwnd, const Closed& closed) {
                             const std::string id = WindowId(hwnd);
                             for (int attempt = 0; attempt < 3 && !closed(hwnd); ++attempt) {
                                 WhileLoopRuns("xdotool windowactivate --sync " + id + " >/dev/null 2>&1");
                                 if (!PumpUntil([&] { return closed(hwnd) || ActiveWindowId() == id; },
                                                std::chrono::seconds(3)) ||
                                     closed(hwnd))
                                     continue;
                                 WhileLoopRuns("xdotool key alt+F4 >/dev/null 2>&1");
                                 PumpUntil([&] { return closed(hwnd); }, std::chrono::seconds(3));
                             }
                         }};
// A dialog's own "Close" button, clicked with the mouse.
const NamedCloser kCloseButton{"Close button", [](HWND hwnd, const Closed&) {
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
                 const Closed& closed) {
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
        closer.close(hwnd, closed);
        ASSERT_TRUE(PumpUntil([&] { return closed(hwnd); }, std::chrono::seconds(5))) << "not closed";
        EXPECT_EQ(Show(SavedRect(section)), Show(*first)) << "what the settings file keeps";
        if (::testing::Test::HasFailure()) return;
    }
}

// How much of a window the screen shows as the window paints it: the share
// of its pixels that the screen (the root window, read as a screen grabber
// or a VNC server reads it) has as the window's own rendering has them. Not
// xwd: on a server with many visuals (Xvfb with GLX) it reads a window that
// lies wholly inside a lower one of the same visual and colormap from that
// lower one, and so shows black where a new window of ours lies over its
// owner, however well it was drawn.
double ShareOnScreen(QWidget* window) {
    const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = window->mapToGlobal(QPoint(0, 0));
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, at.x(), at.y(), window->width(), window->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (painted.size() != shown.size() || painted.isNull()) return 0;
    long same = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) same += painted.pixel(x, y) == shown.pixel(x, y);
    return static_cast<double>(same) / (static_cast<double>(painted.width()) * painted.height());
}

// All but a caret or a focus mark.
constexpr double kShown = 0.95;

class WindowManager : public ::testing::Test {
protected:
    void StartMain() {
        ResetQuit();
        main = app::CreateMainWindow(Instance());
        ASSERT_NE(main, 0u);
    }
    void TearDown() override {
        if (IsWindow(main)) DestroyWindow(main);
        PumpFor(std::chrono::milliseconds(20));
    }
    // Waits until the manager has framed the window and it stands where the
    // program put it; its rectangle then.
    RECT Framed(HWND hwnd) {
        std::optional<RECT> managed;
        RECT reported{};
        EXPECT_TRUE(PumpUntil([&] {
            managed = ManagedRect(hwnd);
            GetWindowRect(hwnd, &reported);
            return managed && *managed == reported;
        }, std::chrono::seconds(10))) << "never framed where it was put";
        return managed.value_or(RECT{});
    }
    // The window offers what it should; a fixed one keeps its size when the
    // user double-clicks its title bar (maximize, for Openbox) or drags its
    // corner.
    void ExpectOffers(HWND hwnd, const Offers& offers) {
        const RECT before = Framed(hwnd);
        EXPECT_TRUE(Allows(hwnd, "CLOSE")) << AllowedActions(hwnd);
        EXPECT_EQ(Allows(hwnd, "MINIMIZE"), offers.minimize) << AllowedActions(hwnd);
        EXPECT_EQ(Allows(hwnd, "RESIZE"), offers.resize) << AllowedActions(hwnd);
        EXPECT_EQ(Allows(hwnd, "MAXIMIZE_HORZ") || Allows(hwnd, "MAXIMIZE_VERT"), offers.resize) << AllowedActions(hwnd);
        if (offers.resize) return;
        const std::string title = std::to_string((before.left + before.right) / 2) + " " + std::to_string(before.top + 8);
        Xdotool("mousemove " + title + " click --repeat 2 --delay 80 1");
        Xdotool("mousemove " + std::to_string(before.right - 1) + " " + std::to_string(before.bottom - 1) +
                " mousedown 1 mousemove_relative 60 60 mouseup 1");
        PumpFor(std::chrono::milliseconds(300));
        const RECT after = Framed(hwnd);
        EXPECT_EQ(after.right - after.left, before.right - before.left) << "a fixed window changed its size";
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top) << "a fixed window changed its size";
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
            }, std::chrono::seconds(10));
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

// Each window offers the user what it can do, no more: under Openbox, which
// draws a minimize and a maximize button on every ordinary window whatever it
// asks for, a box, the server window and a fixed dialog without a minimize box
// have their close button alone; no fixed window can be maximized or resized.
TEST_F(WindowManager, EachWindowOffersWhatItCanDoAndNoMore) {
    TAVRIX_ON_MANAGED_DISPLAY();
    WriteFile(SettingsFile(), "[Tavrix]\nLeft=300\nTop=200\n[Mail Check]\nLeft=700\nTop=500\n"
                              "[Finger]\nLeft=100\nTop=600\nWidth=450\nHeight=300\n[DNS Lookup]\nLeft=700\nTop=100\n");
    StartMain();
    ASSERT_TRUE(PumpUntil([&] { return Frame(main)->windowTitle() == "Tavrix *"; })) << "the server never listened";
    SCOPED_TRACE("main window");
    ExpectOffers(main, {true, false});
    {
        SCOPED_TRACE("a fixed tool with a minimize box");
        const HWND resolver = OpenTool(BuiltTools()[0], Instance(), main);
        ExpectOffers(resolver, {true, false});
        DestroyWindow(resolver);
    }
    {
        SCOPED_TRACE("a resizable tool");
        const HWND finger = OpenTool(BuiltTools()[3], Instance(), main);
        ExpectOffers(finger, {true, true});
        DestroyWindow(finger);
    }
    {
        SCOPED_TRACE("a fixed tool without a minimize box");
        const HWND mail = OpenTool(BuiltTools()[6], Instance(), main);
        ExpectOffers(mail, {false, false});
        DestroyWindow(mail);
    }
    {
        SCOPED_TRACE("the server window");
        StarReader client("127.0.0.1", "127.0.0.1");
        ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(throughput::SpeedServerDialog()) != FALSE; }));
        ExpectOffers(throughput::SpeedServerDialog(), {false, false});
        client.Close();
        ASSERT_TRUE(PumpUntil([] { return throughput::SpeedServerDialog() == 0; }));
    }
    {
        SCOPED_TRACE("a message box");
        // The box runs its own loop: the user acts from inside it.
        platform::testing::SetAutoDismissMessageBoxes(false);
        bool checked = false;
        int ticksSincePress = 0;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget* box = OpenMessageBox();
            if (!box) return;
            if (checked) {
                // A press that missed the box fails the test instead of
                // holding it in the box's loop for good.
                if (++ticksSincePress == 150) {
                    ADD_FAILURE() << "OK did not close the box";
                    static_cast<QMessageBox*>(box)->done(QMessageBox::Ok);
                }
                return;
            }
            checked = true;
            const std::string id = std::to_string(box->winId());
            std::string extents;
            for (int i = 0; i < 100 && extents.find('=') == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                extents = Output("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null");
            }
            int left = 0, right = 0, top = 0, bottom = 0;
            std::sscanf(extents.c_str() + std::min(extents.size(), extents.find('=') + 1), " %d, %d, %d, %d", &left,
                        &right, &top, &bottom);
            const std::string actions = Output("xprop -id " + id + " _NET_WM_ALLOWED_ACTIONS 2>/dev/null");
            EXPECT_NE(actions.find("CLOSE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("MINIMIZE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("RESIZE"), std::string::npos) << actions;
            // Wide enough that its title bar can say what it is: the caption
            // in bold, besides an icon and buttons as wide as the bar is high.
            QFont bold = box->font();
            bold.setBold(true);
            EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance("Error") + 4 * top) << extents;
            PressOk(box);
        });
        user.start(20);
        MessageBoxA(main, "Short.", "Error", MB_OK);
        user.stop();
        platform::testing::SetAutoDismissMessageBoxes(true);
        EXPECT_TRUE(checked);
    }
}

// What a new window paints reaches the screen, whatever its kind: a fixed
// tool lying wholly over the main window (where a first run puts both), a
// resizable one, and a message box over its owner, each from the moment it
// opens, unmoved.
TEST_F(WindowManager, WhatANewWindowPaintsReachesTheScreen) {
    TAVRIX_ON_MANAGED_DISPLAY();
    WriteFile(SettingsFile(), "[Tavrix]\nLeft=140\nTop=100\n");
    StartMain();
    Framed(main);
    double share = 0;
    EXPECT_TRUE(PumpUntil([&] { return (share = ShareOnScreen(Frame(main))) >= kShown; }, std::chrono::seconds(10)))
        << "main window: " << share;
    const struct {
        std::size_t tool;
        bool withBox;
    } kTools[] = {{0, true}, {3, false}};  // the Resolver (fixed), Finger (resizable)
    for (const auto& [tool, withBox] : kTools) {
        const ToolDialog& dialog = BuiltTools()[tool];
        SCOPED_TRACE(dialog.section);
        const HWND hwnd = OpenTool(dialog, Instance(), main);
        ASSERT_NE(hwnd, 0u);
        Framed(hwnd);
        EXPECT_TRUE(PumpUntil([&] { return (share = ShareOnScreen(Frame(hwnd))) >= kShown; }, std::chrono::seconds(10)))
            << share;
        if (!withBox) {
            DestroyWindow(hwnd);
            continue;
        }
        // The box runs its own loop: it is looked at from inside it.
        platform::testing::SetAutoDismissMessageBoxes(false);
        int ticks = 0;
        bool shown = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* box = OpenMessageBox();
            if (!box || !box->isVisible()) return;
            shown = (share = ShareOnScreen(box)) >= kShown;
            // Looked at for ten seconds at most, so that a box that never
            // shows fails the test instead of holding it in its loop.
            if (shown || ++ticks == 200) static_cast<QMessageBox*>(box)->done(QMessageBox::Ok);
        });
        look.start(50);
        MessageBoxA(hwnd, "Not found. Try again later.", "Error", MB_OK | MB_ICONERROR);
        look.stop();
        platform::testing::SetAutoDismissMessageBoxes(true);
        EXPECT_TRUE(shown) << "message box: " << share;
        DestroyWindow(hwnd);
    }
}

// A connection to the server shows its window without taking the keyboard:
// what the user types into another window while connections come all lands
// there, and that window stays the active one; the server window is seen.
TEST_F(WindowManager, AConnectionShowsTheServerWindowWithoutTakingTheKeyboard) {
    TAVRIX_ON_MANAGED_DISPLAY();
    WriteFile(SettingsFile(), "[Tavrix]\nLeft=300\nTop=200\n[Finger]\nLeft=400\nTop=500\nWidth=450\nHeight=300\n");
    StartMain();
    ASSERT_TRUE(PumpUntil([&] { return Frame(main)->windowTitle() == "Tavrix *"; })) << "the server never listened";
    const HWND finger = OpenTool(BuiltTools()[3], Instance(), main);
    Framed(finger);
    Xdotool("windowactivate --sync " + WindowId(finger));
    QWidget* field = Widget(finger, IDC_FINGER_QUERY);
    const QPoint at = field->mapToGlobal(field->rect().center());
    Xdotool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    WhileLoopRuns("xdotool key ctrl+a BackSpace");
    std::string typed;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("connection " + std::to_string(round + 1));
        // Keys typed as the connection comes and its window appears.
        std::atomic<bool> done{false};
        std::thread keys([&] {
            Sh("xdotool type --delay 40 abcdef >/dev/null 2>&1");
            done = true;
        });
        StarReader client("127.0.0.1", "127.0.0.1");
        ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(throughput::SpeedServerDialog()) != FALSE; }));
        const HWND server = throughput::SpeedServerDialog();
        Framed(server);
        PumpUntil([&] { return done.load(); }, std::chrono::seconds(20));
        keys.join();
        typed += "abcdef";
        EXPECT_NE(Output("xwininfo -id " + WindowId(server)).find("IsViewable"), std::string::npos) << "not seen";
        EXPECT_EQ(ActiveWindowId(), WindowId(finger)) << "the focus moved";
        client.Close();
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(server); }));
    }
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Text(finger, IDC_FINGER_QUERY), typed);
    DestroyWindow(finger);
}
