// SPDX-License-Identifier: GPL-3.0-or-later
// Controls made from template entries: one builder per kind of control, and
// the labels widened to fit their text.

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdlib>

#include "platform/detail/accessibility.h"
#include "platform/detail/controls.h"
#include "platform/detail/dialog_templates.h"
#include "platform/detail/resources.h"
#include "platform/detail/text.h"
#include "platform/detail/window_registry.h"

namespace platform::detail {
namespace {

// List box lines keep their tab characters; they are drawn at tab stops.
class TabStopDelegate : public QStyledItemDelegate {
public:
    TabStopDelegate(int tabStop, QObject* parent) : QStyledItemDelegate(parent), tabStop_(tabStop) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        QStyle* style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget);
        QTextOption textOption;
        textOption.setTabStopDistance(tabStop_);
        textOption.setWrapMode(QTextOption::NoWrap);
        painter->save();
        painter->setPen(o.palette.color(
            o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRectF(textRect), text, textOption);
        painter->restore();
    }

private:
    int tabStop_;
};

// A user action on a control becomes WM_COMMAND to its dialog. The control's
// handle is registered after creation; the widget, which never changes,
// finds it.
void notify(HWND dialog, int id, QWidget* w, UINT code) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code), static_cast<LPARAM>(handleOfWidget(w)));
}

// A double click on a notifying list box.
class DoubleClickNotifier : public QObject {
public:
    explicit DoubleClickNotifier(QListWidget* list) : QObject(list), list_(list) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonDblClick) {
            const HWND h = handleOfWidget(list_);
            if (Window* c = find(h)) notify(c->parent, c->id, list_, LBN_DBLCLK);
        }
        return false;
    }

private:
    QListWidget* list_;
};

struct Build {
    const ControlTemplate& t;
    QWidget* parent;
    HWND dialog;
    BaseUnits units;
    const std::string& accessibleName;
};

QWidget* buildStatic(const Build& b) {
    auto* label = new QLabel(b.parent);
    // Marked before it has text: assistive technology that is listening
    // learns of the label as soon as its text is set, and keeps what it
    // learnt then. A status line speaks for itself; another sunken label
    // shows a value.
    if (b.t.style & SS_STATUS)
        markStatusLine(label);
    else if ((b.t.style & SS_SUNKEN) && !b.accessibleName.empty())
        markValueField(label, b.accessibleName);
    label->setTextFormat(Qt::PlainText);
    label->setText(fromBytes(b.t.text));
    if (b.t.style & SS_SUNKEN) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setIndent(2);
    } else {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    if (b.t.style & SS_CENTER) label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(!(b.t.style & SS_SUNKEN) || b.t.cy > 14);
    return label;
}

QWidget* buildIcon(const Build& b) {
    auto* label = new QLabel(b.parent);
    const int iconId = std::atoi(std::string(b.t.text).c_str());
    label->setPixmap(iconOf(static_cast<HICON>(iconId)).pixmap(32, 32));
    label->setAccessibleName(QStringLiteral("Icon"));
    return label;
}

QWidget* buildEdit(const Build& b) {
    const std::uint32_t style = b.t.style;
    if (style & ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(b.parent);
        edit->setReadOnly(style & ES_READONLY);
        edit->setLineWrapMode((style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        edit->setTabChangesFocus(true);
        edit->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        QObject::connect(edit->document(), &QTextDocument::contentsChange, edit, [edit](int at, int removed, int added) {
            if (Window* c = find(handleOfWidget(edit))) followEdit(c, at, removed, added);
        });
        return edit;
    }
    auto* edit = new QLineEdit(b.parent);
    edit->setReadOnly(style & ES_READONLY);
    if (style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
    makeOneLine(edit);
    edit->setText(fromBytes(b.t.text));
    return edit;
}

QWidget* buildPushButton(const Build& b) {
    auto* button = new QPushButton(fromBytes(b.t.text), b.parent);
    button->setAutoDefault(false);
    button->setDefault(b.t.style & BS_DEFPUSHBUTTON);
    QObject::connect(button, &QPushButton::clicked, button,
                     [dialog = b.dialog, id = b.t.id, button] { notify(dialog, id, button, BN_CLICKED); });
    return button;
}

QWidget* buildAutoRadio(const Build& b) {
    auto* radio = new QRadioButton(fromBytes(b.t.text), b.parent);
    QObject::connect(radio, &QRadioButton::clicked, radio,
                     [dialog = b.dialog, id = b.t.id, radio] { notify(dialog, id, radio, BN_CLICKED); });
    return radio;
}

QWidget* buildGroupBox(const Build& b) {
    auto* group = new QGroupBox(fromBytes(b.t.text), b.parent);
    group->setFocusPolicy(Qt::NoFocus);
    return group;
}

QWidget* buildListBox(const Build& b) {
    auto* list = new QListWidget(b.parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setVerticalScrollBarPolicy((b.t.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    if (b.t.style & LBS_USETABSTOPS) list->setItemDelegate(new TabStopDelegate(mulDiv(32, b.units.x, 4), list));
    if (b.t.style & LBS_NOTIFY) list->viewport()->installEventFilter(new DoubleClickNotifier(list));
    return list;
}

QWidget* build(const Build& b) {
    switch (b.t.kind) {
    case ControlKind::Static: return buildStatic(b);
    case ControlKind::Icon: return buildIcon(b);
    case ControlKind::Edit: return buildEdit(b);
    case ControlKind::PushButton: return buildPushButton(b);
    case ControlKind::AutoRadio: return buildAutoRadio(b);
    case ControlKind::GroupBox: return buildGroupBox(b);
    case ControlKind::ListBox: return buildListBox(b);
    }
    return nullptr;
}

// What every kind shares: place, enabled state, focus by Tab, name.
void finish(QWidget* widget, const ControlTemplate& t, const BaseUnits& units, const std::string& accessibleName) {
    widget->setGeometry(mulDiv(t.x, units.x, 4), mulDiv(t.y, units.y, 8), mulDiv(t.cx, units.x, 4),
                        mulDiv(t.cy, units.y, 8));
    if (t.style & WS_DISABLED) widget->setEnabled(false);
    const bool takesFocus = t.kind == ControlKind::Edit || t.kind == ControlKind::ListBox ||
                            t.kind == ControlKind::PushButton || t.kind == ControlKind::AutoRadio;
    if (takesFocus) widget->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (!accessibleName.empty() && (t.kind == ControlKind::Edit || t.kind == ControlKind::ListBox))
        widget->setAccessibleName(fromBytes(accessibleName));
    widget->show();
}

}  // namespace

QWidget* createControl(Window* dialog, const ControlTemplate& t, const BaseUnits& units,
                       const std::string& accessibleName) {
    QWidget* widget = build(Build{t, dialog->client, dialog->handle, units, accessibleName});
    finish(widget, t, units, accessibleName);
    return widget;
}

void fitLabels(Window* dialog) {
    std::vector<QWidget*> widgets;
    for (HWND h : dialog->controls)
        if (Window* c = find(h); c && c->widget) widgets.push_back(c->widget);
    for (HWND h : dialog->controls) {
        Window* c = find(h);
        auto* label = c ? qobject_cast<QLabel*>(c->widget.data()) : nullptr;
        if (!label || c->kind != ControlKind::Static || (c->style & (SS_SUNKEN | SS_CENTER))) continue;
        const QFontMetrics fm(label->font());
        const int needed = fm.horizontalAdvance(label->text()) + 1;
        const QRect r = label->geometry();
        if (r.height() >= 2 * fm.height()) continue;
        // Room for one line only: a wrapped second line would never show.
        label->setWordWrap(false);
        if (needed <= r.width()) continue;
        // A one-line label whose text is wider than its place grows to the
        // right, as far as the next control on its row allows.
        int limit = dialog->client ? dialog->client->width() : r.right();
        for (QWidget* other : widgets) {
            const QRect o = other->geometry();
            if (other == label || o.left() <= r.left() || o.bottom() < r.top() || o.top() > r.bottom()) continue;
            limit = std::min(limit, o.left() - 1);
        }
        const int width = std::min(needed, limit - r.left());
        if (width > r.width()) label->resize(width, r.height());
    }
}

}  // namespace platform::detail
