// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology reads of the controls: the label that names each
// control, status lines announced as such, and fields that show a value
// announced by their label with the value they show.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include <algorithm>
#include <cstdlib>

#include "platform/detail/accessibility.h"
#include "platform/detail/text.h"

namespace platform::detail {
namespace {

constexpr const char* kStatusLineProperty = "tavrixStatusLine";
constexpr const char* kValueFieldProperty = "tavrixValueField";

class AccessibleStatus : public QAccessibleWidget {
public:
    explicit AccessibleStatus(QWidget* w) : QAccessibleWidget(w, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A sunken label that shows a value (an address, a rate): its name is its own
// label's text, and what it shows is its value, so neither hides the other.
class AccessibleValueField : public QAccessibleWidget {
public:
    explicit AccessibleValueField(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->accessibleName();
        if (t == QAccessible::Value) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* accessibleFactory(const QString& key, QObject* object) {
    if (key != QLatin1String("QLabel")) return nullptr;
    auto* label = qobject_cast<QLabel*>(object);
    if (label && isStatusLine(label)) return new AccessibleStatus(label);
    if (label && label->property(kValueFieldProperty).toBool()) return new AccessibleValueField(label);
    return nullptr;
}

}  // namespace

void installAccessibility() { QAccessible::installFactory(accessibleFactory); }

namespace {

bool isPlainLabel(const ControlTemplate& c) {
    return c.kind == ControlKind::Static && !(c.style & (SS_SUNKEN | SS_STATUS)) && !c.text.empty();
}

bool overlaps(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

// Whether any control other than `a` and `b` stands in the rectangle between
// them (dialog units): a label with a field or a button between it and a
// control is not that control's label.
bool anythingBetween(const DialogTemplate& t, const ControlTemplate& a, const ControlTemplate& b, int left, int top,
                     int right, int bottom) {
    if (left >= right || top >= bottom) return false;
    for (const ControlTemplate& o : t.controls) {
        if (&o == &a || &o == &b || o.kind == ControlKind::GroupBox) continue;
        if (overlaps(o.x, o.x + o.cx, left, right) && overlaps(o.y, o.y + o.cy, top, bottom)) return true;
    }
    return false;
}

// How far `label` stands from `c` as its label: left of it on its row, or
// just above it at its left edge, with nothing between; -1 when it is not
// c's label at all.
int labelDistance(const DialogTemplate& t, const ControlTemplate& label, const ControlTemplate& c) {
    // A label just above names what starts where it starts, one line down;
    // one further off (a list under a row of fields) belongs to that row.
    constexpr int kAboveGap = 4, kAboveIndent = 8;
    const bool sameRow = overlaps(label.y, label.y + label.cy, c.y, c.y + c.cy);
    if (sameRow && label.x + label.cx <= c.x + 2) {
        const int top = std::max(label.y, c.y), bottom = std::min(label.y + label.cy, c.y + c.cy);
        if (!anythingBetween(t, label, c, label.x + label.cx, top, c.x, bottom)) return c.x - (label.x + label.cx);
    }
    const int gap = c.y - (label.y + label.cy);
    if (gap >= -2 && gap <= kAboveGap && std::abs(label.x - c.x) <= kAboveIndent &&
        overlaps(label.x, label.x + label.cx, c.x, c.x + c.cx))
        return std::max(0, gap);
    return -1;
}

std::string withoutMnemonic(std::string_view text) {
    std::string name;
    for (char ch : text)
        if (ch != '&') name += ch;
    return name;
}

}  // namespace

// What names a control for assistive technology: the name its template gives
// it; else its own label (the nearest plain label left of it on its row or
// just above it, with nothing between); else the caption of the group box
// it stands in. A label that belongs to another control never names it.
std::string accessibleNameFor(const DialogTemplate& t, std::size_t index) {
    const ControlTemplate& c = t.controls[index];
    if (!c.name.empty()) return std::string(c.name);
    const ControlTemplate* best = nullptr;
    int bestDistance = 1 << 30;
    for (const ControlTemplate& l : t.controls) {
        if (&l == &c || !isPlainLabel(l)) continue;
        const int distance = labelDistance(t, l, c);
        if (distance >= 0 && distance < bestDistance) {
            bestDistance = distance;
            best = &l;
        }
    }
    if (best) return withoutMnemonic(best->text);
    for (const ControlTemplate& g : t.controls) {
        if (g.kind != ControlKind::GroupBox || g.text.empty()) continue;
        if (c.x >= g.x && c.y >= g.y && c.x + c.cx <= g.x + g.cx && c.y + c.cy <= g.y + g.cy)
            return withoutMnemonic(g.text);
    }
    return {};
}

void markStatusLine(QLabel* label) { label->setProperty(kStatusLineProperty, true); }

void markValueField(QLabel* label, const std::string& name) {
    label->setProperty(kValueFieldProperty, true);
    label->setAccessibleName(fromBytes(name));
}

bool isStatusLine(const QWidget* widget) { return widget && widget->property(kStatusLineProperty).toBool(); }

void announceStatus(QLabel* label) {
    QAccessibleValueChangeEvent event(label, label->text());
    QAccessible::updateAccessibility(&event);
}

}  // namespace platform::detail
