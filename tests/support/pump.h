// SPDX-License-Identifier: GPL-3.0-or-later
// Driving the real windows from a test: run the message loop until something
// holds, and act on controls as a user does.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/window.h"

class QWidget;

namespace tavrix_test {

using namespace std::chrono_literals;

// Runs the program's message loop until cond() holds or the deadline passes;
// returns cond(). A hang therefore fails the test instead of stalling it.
bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 15s);
// Runs the loop for a while (to show that something does not happen).
void PumpFor(std::chrono::milliseconds duration);
// True once the loop has seen the quit message.
bool QuitSeen();
void ResetQuit();

// The main window as the program makes it, with the quit flag cleared first.
platform::HWND OpenMain();
// Closes it with its close box (unless it is gone already) and waits until
// the loop is told to quit.
void CloseMain(platform::HWND main);
// This machine's host name, as the main window looks it up.
std::string LocalHostname();

QWidget* Widget(platform::HWND dialog, int id);
QWidget* Frame(platform::HWND window);

// User actions.
void Click(platform::HWND dialog, int id);
// A click as the window system delivers it: through the control's window, so
// that whatever holds that window's input back (a modal box) holds it back.
void MouseClick(platform::HWND dialog, int id);
void MouseClickOn(QWidget* widget);
// The message box that stands open now, or nullptr; its OK button pressed
// with the mouse.
QWidget* OpenMessageBox();
void PressOk(QWidget* box);
void TypeText(platform::HWND dialog, int id, const std::string& text);  // replaces the field's text (UTF-8)
// Puts `text` (UTF-8) on the clipboard and pastes it over a one-line field's text.
void Paste(platform::HWND dialog, int id, const std::string& text);
void PressKey(platform::HWND dialog, int id, int qtKey);              // into that control
// Keys as the keyboard gives them: to whatever holds the focus in the window.
void PressKeyIn(platform::HWND window, int qtKey);
void TypeIn(platform::HWND window, const std::string& text);
void CloseBox(platform::HWND window);                                 // the frame's close button
void Activate(platform::HWND window);
void DoubleClickList(platform::HWND dialog, int id);

// The program's own loop (GetMessageA, then the dialog-message step or
// dispatch, as the entry point runs it), until cond() holds or the deadline
// passes; returns cond(). Unlike PumpUntil, it gives the window system no
// turn of its own: whatever the window system delivers meanwhile (a click,
// a timer) shows that the loop itself lets it through. A watchdog thread
// posts empty messages to `window` so that the deadline is seen even when
// nothing comes.
bool RunProgramLoopUntil(platform::HWND window, const std::function<bool()>& cond,
                         std::chrono::milliseconds timeout = 15s);

// A small window of its own whose button counts the clicks it takes: a click
// on it, queued with the window system's own events while the program's loop
// runs, shows whether that loop answers its user.
class ClickProbe {
public:
    ClickProbe();
    ~ClickProbe();
    ClickProbe(const ClickProbe&) = delete;
    ClickProbe& operator=(const ClickProbe&) = delete;
    // Clicks the button from the window system's queue and runs the
    // program's own loop until the click is taken; false at the deadline.
    bool ClickIsTaken(std::chrono::milliseconds timeout = 15s);

private:
    platform::HWND window_ = 0;
};

// The process's resident memory in bytes (from /proc/self/statm).
std::size_t ResidentBytes();
// Whether resident memory lies within `bound` bytes above `before`. Under
// AddressSanitizer it always does: its quarantine holds on to freed memory
// by design, so there the size says nothing about the program.
bool ResidentGrowthWithin(std::size_t before, std::size_t bound);

// Renders a window (menu bar and client area) to a PNG file.
bool Screenshot(platform::HWND window, const std::string& file);

std::string Text(platform::HWND dialog, int id);
// Whether a static control or a multi-line field shows its whole text: none
// of it is cut at the control's edge (a label that wraps may take several
// lines, within its height).
bool ShowsWhole(platform::HWND dialog, int id);
bool Enabled(platform::HWND dialog, int id);

// The settings folder of this test process (a fresh temporary folder).
const std::string& SettingsDir();
std::string SettingsFile();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// The resource module's instance handle.
platform::HINSTANCE Instance();

}  // namespace tavrix_test
