// SPDX-License-Identifier: GPL-3.0-or-later
// Creation from templates (dialog_templates.cpp), and the dialog units their
// positions are given in.
#pragma once

#include <string_view>

#include "platform/window.h"

class QFont;

namespace platform::detail {

HWND createFromTemplate(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param, bool modal);

// Dialog base units of the template font (pixels per 4 horizontal and 8
// vertical dialog units).
struct BaseUnits {
    int x = 6;
    int y = 13;
};
QFont dialogFont(std::string_view name, int pointSize);
BaseUnits baseUnits(const QFont& font);
int mulDiv(int v, int num, int den);

}  // namespace platform::detail
