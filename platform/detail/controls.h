// SPDX-License-Identifier: GPL-3.0-or-later
// Controls (control_builders.cpp, controls.cpp): the widgets a template's
// controls become, and the messages they answer.
#pragma once

#include <string>

#include "platform/detail/dialog_templates.h"
#include "platform/resource.h"
#include "platform/window.h"

class QWidget;

namespace platform::detail {

struct Window;

QWidget* createControl(Window* dialog, const ControlTemplate& t, const BaseUnits& units,
                       const std::string& accessibleName);
// Widens one-line labels whose text does not fit, into free room on their row.
void fitLabels(Window* dialog);
LRESULT controlMessage(Window* control, UINT msg, WPARAM wParam, LPARAM lParam);
// A multi-line edit's text changed at `position`: a CR left before it keeps
// its place; one at or after it no longer ends the text the caret is at.
void followEdit(Window* control, int position, int removed, int added);
void setControlText(Window* control, const std::string& text);
std::string controlText(const Window* control);

}  // namespace platform::detail
