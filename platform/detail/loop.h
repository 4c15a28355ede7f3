// SPDX-License-Identifier: GPL-3.0-or-later
// The loop (loop.cpp): modal loops and the owners they hold back.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

class QWidget;

namespace platform::detail {

void initLoop();
// Counts the loops begun: the top level is 0, and every modal loop takes the
// next number as it starts.
std::uint64_t loopSerial();
// Runs a nested loop until done() is true, dispatching posted messages and
// routing keys to `dialog` (0: none).
void runModalLoop(HWND dialog, const std::function<bool()>& done);
// While it lives, the owner of a modal box or dialog takes no input from the
// user, as a disabled window, and a click on it brings `blocker` forward;
// every other window goes on working.
class OwnerDisabled {
public:
    OwnerDisabled(HWND owner, QWidget* blocker);
    ~OwnerDisabled();
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

private:
    HWND owner_;
};
// Whether a modal box or dialog that this window owns is open.
bool isHeldBack(const QWidget* frame);

}  // namespace platform::detail
