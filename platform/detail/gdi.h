// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing (gdi.cpp).
#pragma once

#include "platform/types.h"

class QFont;

namespace platform::detail {

QFont fontOf(HFONT font);

}  // namespace platform::detail
