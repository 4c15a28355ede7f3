// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/conventions.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "resources/ids.h"
#include "shell/settings.h"

namespace shell {

using namespace platform;

namespace {
HINSTANCE g_instance = 0;
HWND g_activeDialog = 0;
std::map<int, HWND> g_toolSlots;
}  // namespace

HINSTANCE Instance() { return g_instance; }
void SetInstance(HINSTANCE instance) { g_instance = instance; }

HWND ToolSlot(int templateId) {
    const auto slot = g_toolSlots.find(templateId);
    return slot == g_toolSlots.end() ? 0 : slot->second;
}
void SetToolSlot(int templateId, HWND dialog) { g_toolSlots[templateId] = dialog; }
void ClearToolSlot(int templateId) { SetToolSlot(templateId, 0); }

void OnActivate(HWND dialog, WPARAM wParam) { g_activeDialog = LOWORD(wParam) ? dialog : 0; }
HWND ActiveDialog() { return g_activeDialog; }

void RouteMessage(MSG& msg) {
    if (g_activeDialog && IsDialogMessageA(g_activeDialog, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

std::string ErrorText(int code) {
    char text[100];
    if (LoadStringA(g_instance, static_cast<UINT>(code), text, sizeof text) > 0) return text;
    std::snprintf(text, sizeof text, "Windows Sockets error %d.", code);
    return text;
}

void ShowErrorBox(HWND owner, int code) { MessageBoxA(owner, ErrorText(code).c_str(), "Error", MB_OK); }

int CopyResults(HWND dialog) {
    using resources::IDC_RESULTS;
    const auto count = SendDlgItemMessageA(dialog, IDC_RESULTS, LB_GETCOUNT, 0, 0);
    if (count <= 0) return 0;
    if (!OpenClipboard(dialog)) return 0;
    EmptyClipboard();
    // The block grows with the results, so a long run is copied whole.
    std::string text;
    for (LRESULT i = 0; i + 1 < count; ++i) {
        const auto length = SendDlgItemMessageA(dialog, IDC_RESULTS, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) continue;
        std::string line(static_cast<std::size_t>(length) + 1, '\0');
        SendDlgItemMessageA(dialog, IDC_RESULTS, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        text.append(line.c_str());
        text += "\r\n";
    }
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, std::max<std::size_t>(65535, text.size() + 1));
    if (char* p = static_cast<char*>(GlobalLock(block))) std::copy(text.begin(), text.end(), p);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
    MessageBeep(0xFFFFFFFF);
    return 1;
}

void ScrollToEnd(HWND dialog) {
    const auto count = SendDlgItemMessageA(dialog, resources::IDC_RESULTS, LB_GETCOUNT, 0, 0);
    SendDlgItemMessageA(dialog, resources::IDC_RESULTS, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);
}

std::optional<std::uint16_t> ReadPortField(HWND dialog, int id) {
    BOOL translated = FALSE;
    const UINT value = GetDlgItemInt(dialog, id, &translated, FALSE);
    if (translated) {
        if (value > 0xFFFF) return std::nullopt;
        return static_cast<std::uint16_t>(value);
    }
    // Not translated: either no number at all (reads 0), or digits alone
    // that are too large for 32 bits (refused like any other large number).
    char text[100] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    const std::string_view t = text;
    const auto first = t.find_first_not_of(' ');
    const auto last = t.find_last_not_of(' ');
    if (first == std::string_view::npos) return 0;
    const std::string_view digits = t.substr(first, last - first + 1);
    if (digits.find_first_not_of("0123456789") == std::string_view::npos) return std::nullopt;
    return 0;
}

namespace {

// A rectangle of any 32-bit position and size, in the range a RECT holds.
RECT rectAt(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
    auto fit = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return RECT{fit(left), fit(top), fit(left + width), fit(top + height)};
}

bool titleBarReachable(std::int64_t left, std::int64_t top, std::int64_t width) {
    const std::int64_t row = top + kTitleBarRow;
    const RECT bar = rectAt(left, row, width, 1);
    MONITORINFO info;
    if (!GetMonitorInfoA(MonitorFromRect(&bar, MONITOR_DEFAULTTONULL), &info)) return false;
    const RECT& work = info.rcWork;
    if (row < work.top || row >= work.bottom) return false;
    const std::int64_t shown = std::min<std::int64_t>(left + width, work.right) - std::max<std::int64_t>(left, work.left);
    return shown >= std::min<std::int64_t>(width, kTitleBarGrip);
}

}  // namespace

void PlaceDialog(HWND dialog, const Settings& settings, bool resizable) {
    RECT r{};
    GetWindowRect(dialog, &r);
    std::int64_t left = settings.left, top = settings.top;
    std::int64_t width = r.right - r.left, height = r.bottom - r.top;
    MONITORINFO screen;
    const RECT saved = rectAt(left, top, settings.width, settings.height);
    const bool onScreen = GetMonitorInfoA(MonitorFromRect(&saved, MONITOR_DEFAULTTONEAREST), &screen) != FALSE;
    if (resizable) {
        const bool tooSmall = settings.width < GetSystemMetrics(SM_CXMINTRACK) ||
                              settings.height < GetSystemMetrics(SM_CYMINTRACK);
        const bool tooLarge = onScreen && (settings.width > screen.rcMonitor.right - screen.rcMonitor.left ||
                                           settings.height > screen.rcMonitor.bottom - screen.rcMonitor.top);
        if (!tooSmall && !tooLarge) {
            width = settings.width;
            height = settings.height;
        }
    }
    if (!titleBarReachable(left, top, width)) {
        const RECT wanted = rectAt(left, top, width, height);
        MONITORINFO nearest;
        if (GetMonitorInfoA(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &nearest)) {
            const RECT& work = nearest.rcWork;
            left = std::clamp<std::int64_t>(left, work.left, std::max<std::int64_t>(work.left, work.right - width));
            top = std::clamp<std::int64_t>(top, work.top, std::max<std::int64_t>(work.top, work.bottom - height));
        }
    }
    const RECT place = rectAt(left, top, width, height);
    MoveWindow(dialog, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
}

void ApplyLayout(HWND dialog, LPARAM size, std::span<const LayoutRule> rules) {
    const int cx = LOWORD(static_cast<std::uintptr_t>(size)), cy = HIWORD(static_cast<std::uintptr_t>(size));
    auto at = [](Extent e, int extent) { return e.offset + (e.grows ? extent : 0); };
    for (const LayoutRule& r : rules)
        MoveWindow(GetDlgItem(dialog, r.id), at(r.x, cx), at(r.y, cy), at(r.width, cx), at(r.height, cy), TRUE);
}

}  // namespace shell
