// SPDX-License-Identifier: GPL-3.0-or-later
// The shape of a resource module: dialog templates, menus, a string table and
// icons. The program's own resources live in resources/ as data; the platform
// only reads them through these records.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/types.h"

namespace platform {

// Control kinds a dialog template can hold.
enum class ControlKind : std::uint8_t {
    Static,      // text label
    Icon,        // static showing an icon resource (text names the icon id)
    Edit,        // single- or multi-line edit (see the ES_ flags)
    PushButton,  // push button (BS_DEFPUSHBUTTON makes it the default one)
    AutoRadio,   // auto radio button
    GroupBox,    // frame with a caption
    ListBox,     // list of text lines
};

// Control style bits (the subset the program's templates use).
enum ControlStyle : std::uint32_t {
    WS_DISABLED = 0x0800'0000,
    WS_VSCROLL = 0x0020'0000,
    WS_BORDER = 0x0080'0000,
    WS_TABSTOP = 0x0001'0000,
    WS_GROUP = 0x0002'0000,
    SS_CENTER = 0x0000'0001,
    SS_SUNKEN = 0x0000'1000,
    SS_STATUS = 0x0000'0100,  // ours: the label is a status line for assistive technology
    ES_MULTILINE = 0x0000'0004,
    ES_PASSWORD = 0x0000'0020,
    ES_AUTOHSCROLL = 0x0000'0080,
    ES_READONLY = 0x0000'0800,
    ES_WANTRETURN = 0x0000'1000,
    BS_DEFPUSHBUTTON = 0x0000'0001,
    LBS_NOTIFY = 0x0000'0001,
    LBS_SORT = 0x0000'0002,
    LBS_USETABSTOPS = 0x0000'0080,
    LBS_NOINTEGRALHEIGHT = 0x0000'0100,
};

// Window style bits of a dialog template.
enum WindowStyle : std::uint32_t {
    WS_CAPTION = 0x00C0'0000,
    WS_SYSMENU = 0x0008'0000,
    WS_THICKFRAME = 0x0004'0000,  // sizing border
    WS_MINIMIZEBOX = 0x0002'0000,
    WS_VISIBLE = 0x1000'0000,
    DS_MODALFRAME = 0x0000'0080,
    WS_EX_TOOLWINDOW = 0x0000'0080,
};

struct ControlTemplate {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    std::string_view text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::uint32_t style = 0;
    // What assistive technology calls a control that has no label of its own
    // (a list by what it holds); empty: its label names it.
    std::string_view name;
};

struct DialogTemplate {
    int id = 0;
    std::string_view caption;
    std::string_view className;  // empty: a plain dialog
    int menuId = 0;              // 0: no menu
    int cx = 0, cy = 0;          // dialog units
    std::string_view fontName;
    int pointSize = 8;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::span<const ControlTemplate> controls;
};

struct MenuItemTemplate {
    int id = 0;                 // 0 with empty text: separator
    std::string_view text;      // '&' marks the mnemonic
    bool checked = false;
    std::span<const MenuItemTemplate> popup;  // non-empty: a pop-up menu
};

struct MenuTemplate {
    int id = 0;
    std::span<const MenuItemTemplate> items;
};

struct StringResource {
    unsigned id = 0;
    std::string_view text;
};

// One more size of an icon, as the bytes of a PNG file.
struct IconImage {
    std::span<const unsigned char> png;
};

// An icon: its image drawn as XPM, and optionally the same drawing at other
// sizes; a window icon or an icon control takes the size that fits best.
struct IconResource {
    int id = 0;
    std::span<const char* const> xpm;
    std::span<const IconImage> images = {};
};

struct ResourceModule {
    std::span<const DialogTemplate> dialogs;
    std::span<const MenuTemplate> menus;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
};

// Makes a module's resources reachable through the returned instance handle.
// The module's data must outlive the program.
HINSTANCE RegisterModule(const ResourceModule& module);

// String table: copies the text of string `id` into buf (at most max-1
// characters and a terminator); returns the length copied, 0 if absent.
int LoadStringA(HINSTANCE instance, UINT id, char* buf, int max);

}  // namespace platform
