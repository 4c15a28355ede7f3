// SPDX-License-Identifier: GPL-3.0-or-later
// Assistive technology (accessibility.cpp).
#pragma once

#include <cstddef>
#include <string>

#include "platform/resource.h"

class QLabel;
class QWidget;

namespace platform::detail {

void installAccessibility();
// The label that names control `index` of a template, or "".
std::string accessibleNameFor(const DialogTemplate& t, std::size_t index);
// A sunken label that is announced as a status line.
void markStatusLine(QLabel* label);
// A sunken label that shows a value, announced by the label `name`.
void markValueField(QLabel* label, const std::string& name);
bool isStatusLine(const QWidget* widget);
void announceStatus(QLabel* label);

}  // namespace platform::detail
