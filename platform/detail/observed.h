// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's side of what tests observe and steer (platform/testing.h).
#pragma once

#include <string>

#include "platform/types.h"

namespace platform::detail {

void recordStatusText(HWND control, const std::string& text);  // status_record.cpp
bool dryRunShell();                                             // dialogs.cpp
void resetLibraries();                                          // icmp_library.cpp

}  // namespace platform::detail
