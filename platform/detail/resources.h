// SPDX-License-Identifier: GPL-3.0-or-later
// Resources and menus (resources.cpp).
#pragma once

#include "platform/resource.h"
#include "platform/types.h"

class QIcon;
class QMenuBar;

namespace platform::detail {

const ResourceModule* moduleOf(HINSTANCE instance);
const DialogTemplate* findDialog(HINSTANCE instance, int id);
const MenuTemplate* findMenu(HINSTANCE instance, int id);
QIcon iconOf(HICON icon);
HICON defaultIcon();
HMENU buildMenu(HINSTANCE instance, int menuId, QMenuBar* bar, HWND owner);
void forgetMenu(HMENU menu);

}  // namespace platform::detail
