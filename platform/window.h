// SPDX-License-Identifier: GPL-3.0-or-later
// Windows, dialogs, controls, messages and the message loop.
//
// One user-interface thread owns every window. Each window has one procedure
// that switches on the message. Messages are posted (from any thread) into the
// thread's queue and taken out by GetMessageA; or sent, which runs the
// procedure at once (a send from a worker thread runs on the user-interface
// thread while the worker waits). Every call on a handle that names no window
// does nothing and returns 0, so worker threads may keep calling a dialog that
// the user has closed.
#pragma once

#include <cstddef>

#include "platform/resource.h"
#include "platform/types.h"

namespace platform {

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// ---- Message numbers -------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

constexpr UINT WA_INACTIVE = 0;
constexpr UINT WA_ACTIVE = 1;

// Dialog messages.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DC_HASDEFID = 0x534B;

// Buttons.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT BN_CLICKED = 0;

// Edits.
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;

// List boxes.
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr LRESULT LB_ERR = -1;
constexpr UINT LBN_DBLCLK = 2;

// Standard command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Virtual keys.
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWNOACTIVATE = 4;  // shown in front, the focus left where it is
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// Message boxes.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;

// Menus.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;

// ---- Window classes --------------------------------------------------------
// What a class gives the windows made from it: their procedure and icon.
struct WNDCLASSEXA {
    WNDPROC lpfnWndProc = nullptr;
    HICON hIcon = 0;
    const char* lpszClassName = nullptr;
};

// Returns a non-zero atom on success.
WORD RegisterClassExA(const WNDCLASSEXA* wc);
HICON LoadIconA(HINSTANCE instance, int id);

// ---- Message queue and loop ------------------------------------------------
struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Waits for the next message; returns FALSE when it is WM_QUIT.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT min, UINT max);
// Takes the next message if there is one (after handling pending window-system
// events); never waits.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove);
// Waits until a message is queued or `timeoutMs` passes; TRUE if one is queued.
BOOL WaitMessageTimeout(DWORD timeoutMs);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Enter presses the dialog's default button, Esc sends IDCANCEL; returns TRUE
// when it consumed the message.
BOOL IsDialogMessageA(HWND dialog, MSG* msg);
void PostQuitMessage(int exitCode);

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Windows and dialogs ---------------------------------------------------
// Creates a modeless dialog (or, when the template names a class, a window of
// that class) from template `templateId`. WM_CREATE or WM_INITDIALOG arrives
// during the call.
HWND CreateDialogParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param);
// Runs a modal dialog; returns the value given to EndDialog.
INT_PTR DialogBoxParamA(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

HWND GetDlgItem(HWND dialog, int id);
HWND GetParent(HWND hwnd);

BOOL SetWindowTextA(HWND hwnd, const char* text);
int GetWindowTextA(HWND hwnd, char* buf, int max);
int GetWindowTextLengthA(HWND hwnd);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* buf, int max);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);

BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL SetForegroundWindow(HWND hwnd);
BOOL IsIconic(HWND hwnd);

// Outer rectangle (frame included), screen coordinates.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// Client area: left and top are 0, right and bottom its size.
BOOL GetClientRect(HWND hwnd, RECT* rect);
// A top-level window's rectangle is its outer one; a control's is relative to
// its dialog's client area.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

// ---- Screens ---------------------------------------------------------------
using HMONITOR = std::uintptr_t;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor{};  // the whole screen
    RECT rcWork{};     // the screen less the desktop's panels
    DWORD dwFlags = 0;
};

// The screen that shares the most area with `rect`; when none does, by
// `flags`: none (0), the primary one, or the nearest one.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
// The smallest outer size a user can give a resizable window.
constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
int GetSystemMetrics(int index);

// ---- Timers ----------------------------------------------------------------
// One timer per (window, id): setting a running one replaces its period.
std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT elapseMs, void* unused = nullptr);
BOOL KillTimer(HWND hwnd, std::uintptr_t id);

// ---- Menus -----------------------------------------------------------------
HMENU GetMenu(HWND hwnd);
// Returns the previous state (MF_CHECKED or MF_UNCHECKED), or -1 as DWORD if
// no such item exists.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT flags);

// ---- Message boxes and sounds ----------------------------------------------
// Modal: posted messages keep being dispatched while the box is open. Callable
// from any thread. A box whose owner no longer exists returns 0 unseen.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
BOOL MessageBeep(UINT type);

// ---- Clipboard and global memory --------------------------------------------
constexpr UINT CF_TEXT = 1;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);

BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
// The clipboard takes ownership of `mem` (zero-terminated text for CF_TEXT).
HANDLE SetClipboardData(UINT format, HANDLE mem);
BOOL CloseClipboard();

// ---- Drawing ---------------------------------------------------------------
constexpr int PS_SOLID = 0;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HPEN CreatePen(int style, int width, COLORREF color);
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL DeleteObject(HGDIOBJ object);

constexpr int FW_DONTCARE = 0;
constexpr int ANSI_CHARSET = 0;
constexpr int OUT_DEFAULT_PRECIS = 0;
constexpr int CLIP_DEFAULT_PRECIS = 0;
constexpr int DEFAULT_QUALITY = 0;
constexpr int FIXED_PITCH = 1;
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* faceName);

}  // namespace platform
