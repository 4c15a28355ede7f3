// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology reads of the controls: the label that names each
// control, and status lines announced as such.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include "platform/detail.h"

namespace platform::detail {
namespace {

constexpr const char* kStatusLineProperty = "tavrixStatusLine";

class AccessibleStatus : public QAccessibleWidget {
public:
    explicit AccessibleStatus(QWidget* w) : QAccessibleWidget(w, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* accessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("QLabel"))
        if (auto* label = qobject_cast<QLabel*>(object); label && isStatusLine(label)) return new AccessibleStatus(label);
    return nullptr;
}

}  // namespace

void installAccessibility() { QAccessible::installFactory(accessibleFactory); }

// The nearest plain label just left of the control on its row, or just above
// it over its width; failing both, a label that directly precedes it in the
// template.
std::string accessibleNameFor(const DialogTemplate& t, std::size_t index) {
    const ControlTemplate& c = t.controls[index];
    const ControlTemplate* best = nullptr;
    int bestDistance = 1 << 30;
    for (const ControlTemplate& l : t.controls) {
        if (l.kind != ControlKind::Static || (l.style & SS_SUNKEN) || l.text.empty()) continue;
        int distance = -1;
        const bool sameRow = l.y < c.y + c.cy && c.y < l.y + l.cy;
        const bool overColumn = l.x < c.x + c.cx && c.x < l.x + l.cx;
        if (sameRow && l.x + l.cx <= c.x + 2) distance = c.x - (l.x + l.cx);
        else if (overColumn && l.y + l.cy <= c.y + 2) distance = c.y - (l.y + l.cy);
        if (distance >= 0 && distance < bestDistance) {
            bestDistance = distance;
            best = &l;
        }
    }
    if (!best && index > 0 && t.controls[index - 1].kind == ControlKind::Static) best = &t.controls[index - 1];
    std::string name;
    if (best)
        for (char ch : best->text)
            if (ch != '&') name += ch;
    return name;
}

void markStatusLine(QLabel* label) { label->setProperty(kStatusLineProperty, true); }

bool isStatusLine(const QWidget* widget) { return widget && widget->property(kStatusLineProperty).toBool(); }

void announceStatus(QLabel* label) {
    QAccessibleValueChangeEvent event(label, label->text());
    QAccessible::updateAccessibility(&event);
}

}  // namespace platform::detail
