// SPDX-License-Identifier: GPL-3.0-or-later
// What every tool dialog shares: the instance, the tool and active dialog
// slots, error texts, result lists and the resizing rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/window.h"
#include "shell/settings.h"

namespace shell {

platform::HINSTANCE Instance();
void SetInstance(platform::HINSTANCE instance);

// Each tool that opens as a modeless dialog has one slot, named by its dialog
// template (one per tool), so this layer needs no list of the tools above it.
// The tool's open dialog, or 0.
platform::HWND ToolSlot(int templateId);
void SetToolSlot(int templateId, platform::HWND dialog);
// A tool dialog calls this on WM_DESTROY, so the next command opens a fresh one.
void ClearToolSlot(int templateId);

// A tool dialog calls this on WM_ACTIVATE: the message loop then routes Enter
// and Esc to it.
void OnActivate(platform::HWND dialog, platform::WPARAM wParam);
platform::HWND ActiveDialog();

// One turn of the message loop: the active dialog may take the message;
// otherwise it is dispatched.
void RouteMessage(platform::MSG& msg);

// The error text of a Windows Sockets error number; a number with no text
// reads "Windows Sockets error N.".
std::string ErrorText(int code);
// The error in a box owned by `owner`, captioned "Error", with OK only.
void ShowErrorBox(platform::HWND owner, int code);

// Puts every line of result list 1037 but the last (the copy hint) on the
// clipboard, CR LF after each, and beeps. Returns 1 when it did, 0 otherwise.
int CopyResults(platform::HWND dialog);
// Makes the last line of result list 1037 its top line.
void ScrollToEnd(platform::HWND dialog);
inline constexpr const char* kCopyHint = "Double click here to copy results.";

// A port typed into field `id`: a text that is no number reads as 0, as the
// tools have always read it; a number above 65535 (however long) is refused
// with nullopt rather than cut to 16 bits, which would reach a port nobody
// typed. The tool then shows kBadPortText.
std::optional<std::uint16_t> ReadPortField(platform::HWND dialog, int id);
inline constexpr const char* kBadPortText = "Port must be a number from 0 to 65535.";

// Moves the window to the saved place; a resizable one also takes the saved
// size, a fixed one keeps its own. Nothing in a settings file may lose a
// window, so:
// - a saved size smaller than the smallest a user can give a window, or
//   larger than the screen it opens on, is not used: the window keeps the
//   size its template gives it;
// - the title bar must be reachable: its middle row (kTitleBarRow below the
//   window's top) on a screen's desktop area, over kTitleBarGrip pixels of
//   its width at least (its whole width when narrower). A window whose title
//   bar is not comes back onto the nearest screen, moved as little as it
//   takes for the whole window to stand on that screen's desktop area.
void PlaceDialog(platform::HWND dialog, const Settings& settings, bool resizable);
inline constexpr int kTitleBarRow = 10;
inline constexpr int kTitleBarGrip = 40;

// A control's place after a resize: each value is `offset` plus the new
// client width (x, width) or height (y, height) when `grows` is set.
struct Extent {
    int offset = 0;
    bool grows = false;
};
struct LayoutRule {
    int id = 0;
    Extent x, y, width, height;
};
constexpr Extent Fixed(int v) { return {v, false}; }
constexpr Extent Grows(int v) { return {v, true}; }
// Applies the rules for a WM_SIZE whose lParam is `size`.
void ApplyLayout(platform::HWND dialog, platform::LPARAM size, std::span<const LayoutRule> rules);

}  // namespace shell
