// Controls: creation from template entries, their messages (text, list box,
// edit, button) and what assistive technology reads of them.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBlock>

#include <algorithm>
#include <cstring>

#include "platform/detail.h"
#include "platform/frame.h"

namespace platform::detail {
namespace {

int mulDiv(int v, int num, int den) { return (v * num + den / 2) / den; }

// A sunken label that assistive technology announces as a status line.
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;
};

class AccessibleStatus : public QAccessibleWidget {
public:
    explicit AccessibleStatus(QWidget* w) : QAccessibleWidget(w, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* accessibleFactory(const QString& key, QObject* object) {
    // Without a meta-object of its own, a status line asks as a QLabel.
    if (key == QLatin1String("QLabel"))
        if (auto* label = dynamic_cast<StatusLabel*>(object)) return new AccessibleStatus(label);
    return nullptr;
}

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

// Line breaks of a multi-line edit read as CR LF, as the edit's users expect.
std::string toCrLf(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

QString fromCrLf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return fromBytes(out);
}

QListWidget* listOf(Window* c) { return qobject_cast<QListWidget*>(c->widget.data()); }
QPlainTextEdit* multiEditOf(Window* c) { return qobject_cast<QPlainTextEdit*>(c->widget.data()); }
QLineEdit* lineEditOf(Window* c) { return qobject_cast<QLineEdit*>(c->widget.data()); }

int editLimit(Window* c) {
    const QVariant v = c->widget->property("tavrixLimit");
    return v.isValid() ? v.toInt() : 0;
}

LRESULT copyText(const std::string& text, WPARAM max, LPARAM buf) {
    char* out = reinterpret_cast<char*>(buf);
    if (!out || max == 0) return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), max - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT listMessage(Window* c, QListWidget* list, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case LB_INSERTSTRING: {
        const char* text = reinterpret_cast<const char*>(lParam);
        const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        const int row = index < 0 || index > list->count() ? list->count() : index;
        list->insertItem(row, fromBytes(text ? text : ""));
        return row;
    }
    case LB_ADDSTRING: {
        const QString text = fromBytes(reinterpret_cast<const char*>(lParam));
        int row = list->count();
        if (c->style & LBS_SORT) {
            row = 0;
            while (row < list->count() && QString::compare(list->item(row)->text(), text, Qt::CaseInsensitive) <= 0)
                ++row;
        }
        list->insertItem(row, text);
        return row;
    }
    case LB_RESETCONTENT: list->clear(); return 0;
    case LB_GETCOUNT: return list->count();
    case LB_GETTEXTLEN: {
        QListWidgetItem* item = list->item(static_cast<int>(wParam));
        return item ? static_cast<LRESULT>(toBytes(item->text()).size()) : LB_ERR;
    }
    case LB_GETTEXT: {
        QListWidgetItem* item = list->item(static_cast<int>(wParam));
        char* out = reinterpret_cast<char*>(lParam);
        if (!item || !out) return LB_ERR;
        const std::string text = toBytes(item->text());
        std::memcpy(out, text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    case LB_SETTOPINDEX: {
        QListWidgetItem* item = list->item(static_cast<int>(wParam));
        if (!item) return LB_ERR;
        list->scrollToItem(item, QAbstractItemView::PositionAtTop);
        return 0;
    }
    case LB_GETTOPINDEX: {
        const QModelIndex top = list->indexAt(QPoint(1, 1));
        return top.isValid() ? top.row() : 0;
    }
    default: return 0;
    }
}

LRESULT editMessage(Window* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    QPlainTextEdit* multi = multiEditOf(c);
    QLineEdit* line = lineEditOf(c);
    switch (msg) {
    case EM_SETSEL: {
        const auto start = static_cast<std::intptr_t>(wParam);
        if (multi) {
            QTextCursor cursor = multi->textCursor();
            if (start == -1) {
                cursor.clearSelection();
            } else {
                const int length = multi->document()->characterCount() - 1;
                auto clamp = [&](std::intptr_t v) { return v < 0 || v > length ? length : static_cast<int>(v); };
                cursor.setPosition(clamp(start));
                cursor.setPosition(clamp(lParam), QTextCursor::KeepAnchor);
            }
            multi->setTextCursor(cursor);
        } else if (line) {
            if (start == -1)
                line->deselect();
            else
                line->setSelection(static_cast<int>(start), static_cast<int>(lParam - start));
        }
        return 0;
    }
    case EM_REPLACESEL: {
        const char* text = reinterpret_cast<const char*>(lParam);
        std::string_view piece = text ? text : "";
        const int limit = editLimit(c);
        if (multi) {
            QTextCursor cursor = multi->textCursor();
            if (limit > 0) {
                // Insert only what fits under the limit, as a limited edit does.
                const int used = multi->document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
                const int room = std::max(0, limit - used);
                if (static_cast<int>(piece.size()) > room) piece = piece.substr(0, static_cast<std::size_t>(room));
            }
            cursor.insertText(fromCrLf(piece));
            multi->setTextCursor(cursor);
            multi->ensureCursorVisible();
        } else if (line) {
            line->insert(fromBytes(piece));
        }
        return 0;
    }
    case EM_LIMITTEXT: {
        const int limit = wParam ? static_cast<int>(std::min<WPARAM>(wParam, 0x7FFF'FFFE)) : 0;
        c->widget->setProperty("tavrixLimit", limit);
        if (line) line->setMaxLength(limit ? limit : 32767);
        return 0;
    }
    default: return 0;
    }
}

}  // namespace

QString fromBytes(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::string toBytes(const QString& s) {
    const QByteArray bytes = s.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QFont dialogFont(std::string_view, int pointSize) {
    // The templates were laid out for a narrow 8-point sans-serif face, and
    // the tools' resizing rules give pixel positions made for its base units
    // (6 pixels across). Liberation Sans, metric-compatible with the classic
    // narrow faces, keeps both; a wider face is taken a size smaller so that
    // its labels still fit where the templates put them.
    const int pixels = std::max(6, (pointSize * 96 + 36) / 72);
    if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(pixels);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels - 1);
    return font;
}

BaseUnits baseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{std::max(1, (width / 26 + 1) / 2), std::max(1, fm.height())};
}

void installAccessibility() { QAccessible::installFactory(accessibleFactory); }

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

QWidget* createControl(Window* dialog, const ControlTemplate& t, const BaseUnits& units, HINSTANCE,
                       const std::string& accessibleName) {
    QWidget* parent = dialog->client;
    const HWND dialogHandle = dialog->handle;
    const int id = t.id;
    QWidget* widget = nullptr;
    // The handle of the control is registered after creation; signals find it
    // by the widget, which never changes.
    auto notify = [dialogHandle, id](QWidget* w, UINT code) {
        SendMessageA(dialogHandle, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code),
                     static_cast<LPARAM>(handleOfWidget(w)));
    };

    switch (t.kind) {
    case ControlKind::Static: {
        QLabel* label = (t.style & SS_STATUS) ? new StatusLabel(parent) : new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(fromBytes(t.text));
        if (t.style & SS_SUNKEN) {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->setIndent(2);
        } else {
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        if (t.style & SS_CENTER) label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(!(t.style & SS_SUNKEN) || t.cy > 14);
        widget = label;
        break;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(parent);
        const int iconId = std::atoi(std::string(t.text).c_str());
        label->setPixmap(iconOf(static_cast<HICON>(iconId)).pixmap(32, 32));
        label->setAccessibleName(QStringLiteral("Icon"));
        widget = label;
        break;
    }
    case ControlKind::Edit: {
        if (t.style & ES_MULTILINE) {
            auto* edit = new QPlainTextEdit(parent);
            edit->setReadOnly(t.style & ES_READONLY);
            edit->setLineWrapMode((t.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            edit->setTabChangesFocus(true);
            edit->setVerticalScrollBarPolicy((t.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
            widget = edit;
        } else {
            auto* edit = new QLineEdit(parent);
            edit->setReadOnly(t.style & ES_READONLY);
            if (t.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
            edit->setText(fromBytes(t.text));
            widget = edit;
        }
        break;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(fromBytes(t.text), parent);
        button->setAutoDefault(false);
        button->setDefault(t.style & BS_DEFPUSHBUTTON);
        QObject::connect(button, &QPushButton::clicked, button, [notify, button] { notify(button, BN_CLICKED); });
        widget = button;
        break;
    }
    case ControlKind::AutoRadio: {
        auto* radio = new QRadioButton(fromBytes(t.text), parent);
        QObject::connect(radio, &QRadioButton::clicked, radio, [notify, radio] { notify(radio, BN_CLICKED); });
        widget = radio;
        break;
    }
    case ControlKind::GroupBox: {
        widget = new QGroupBox(fromBytes(t.text), parent);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list->setVerticalScrollBarPolicy((t.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        if (t.style & LBS_USETABSTOPS)
            list->setItemDelegate(new TabStopDelegate(mulDiv(32, units.x, 4), list));
        widget = list;
        break;
    }
    }

    widget->setGeometry(mulDiv(t.x, units.x, 4), mulDiv(t.y, units.y, 8), mulDiv(t.cx, units.x, 4),
                        mulDiv(t.cy, units.y, 8));
    if (t.style & WS_DISABLED) widget->setEnabled(false);
    if (t.kind == ControlKind::Edit || t.kind == ControlKind::ListBox || t.kind == ControlKind::PushButton ||
        t.kind == ControlKind::AutoRadio)
        widget->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (!accessibleName.empty() && (t.kind == ControlKind::Edit || t.kind == ControlKind::ListBox))
        widget->setAccessibleName(fromBytes(accessibleName));
    if (t.kind == ControlKind::ListBox && (t.style & LBS_NOTIFY)) {
        // The handle is known once the caller registers the widget; look it up then.
        auto* list = static_cast<QListWidget*>(widget);
        struct Late : QObject {
            QListWidget* list;
            explicit Late(QListWidget* l) : QObject(l), list(l) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::MouseButtonDblClick) {
                    HWND h = handleOfWidget(list);
                    if (Window* c = find(h))
                        SendMessageA(c->parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(c->id), LBN_DBLCLK),
                                     static_cast<LPARAM>(h));
                }
                return false;
            }
        };
        list->viewport()->installEventFilter(new Late(list));
    }
    widget->show();
    return widget;
}

LRESULT controlMessage(Window* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!c->widget) return 0;
    switch (msg) {
    case WM_SETTEXT: setControlText(c, reinterpret_cast<const char*>(lParam) ? reinterpret_cast<const char*>(lParam) : ""); return TRUE;
    case WM_GETTEXT: return copyText(controlText(c), wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(controlText(c).size());
    case WM_SETFONT: {
        c->widget->setFont(fontOf(static_cast<HFONT>(wParam)));
        if (lParam) c->widget->update();
        return 0;
    }
    case BM_SETCHECK:
        if (auto* b = qobject_cast<QAbstractButton*>(c->widget.data())) {
            b->setAutoExclusive(false);
            b->setChecked(wParam == BST_CHECKED);
            b->setAutoExclusive(true);
        }
        return 0;
    case BM_GETCHECK:
        if (auto* b = qobject_cast<QAbstractButton*>(c->widget.data())) return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return 0;
    default: break;
    }
    if (QListWidget* list = listOf(c)) return listMessage(c, list, msg, wParam, lParam);
    if (c->kind == ControlKind::Edit) return editMessage(c, msg, wParam, lParam);
    return 0;
}

// Tests may keep every status text (platform/testing.h).
void recordStatusText(HWND control, const std::string& text);

void setControlText(Window* c, const std::string& text) {
    QWidget* w = c->widget;
    if (!w) return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(fromBytes(text));
        if (dynamic_cast<StatusLabel*>(label)) {
            QAccessibleValueChangeEvent event(label, label->text());
            QAccessible::updateAccessibility(&event);
            recordStatusText(c->handle, text);
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setText(fromBytes(text));
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
        multi->setPlainText(fromCrLf(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(fromBytes(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(fromBytes(text));
    }
}

std::string controlText(const Window* c) {
    QWidget* w = c->widget;
    if (!w) return {};
    if (auto* label = qobject_cast<QLabel*>(w)) return toBytes(label->text());
    if (auto* line = qobject_cast<QLineEdit*>(w)) return toBytes(line->text());
    if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) return toCrLf(toBytes(multi->toPlainText()));
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return toBytes(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(w)) return toBytes(group->title());
    return {};
}

}  // namespace platform::detail
