// SPDX-License-Identifier: GPL-3.0-or-later
// Screens (screens.cpp).
#pragma once

namespace platform::detail {

// The smallest outer size of a resizable window, as GetSystemMetrics gives it:
// a title bar with room for its buttons, and a little of the inside.
constexpr int kMinTrackWidth = 120;
constexpr int kMinTrackHeight = 60;

}  // namespace platform::detail
