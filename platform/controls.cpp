// SPDX-License-Identifier: GPL-3.0-or-later
// Controls: their messages (text, list box, edit, button) and their text.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <cstring>

#include "platform/detail/accessibility.h"
#include "platform/detail/controls.h"
#include "platform/detail/gdi.h"
#include "platform/detail/observed.h"
#include "platform/detail/text.h"
#include "platform/detail/window_registry.h"
#include "platform/text.h"

namespace platform::detail {
namespace {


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
    const std::size_t n = WholeCharacters(text, max - 1);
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
    case LB_DELETESTRING: {
        const int row = static_cast<int>(static_cast<std::intptr_t>(wParam));
        if (row < 0 || row >= list->count()) return LB_ERR;
        delete list->takeItem(row);
        return list->count();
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
        list->doItemsLayout();
        list->scrollToItem(item, QAbstractItemView::PositionAtTop);
        return 0;
    }
    case LB_GETTOPINDEX: {
        list->doItemsLayout();
        const QModelIndex top = list->indexAt(QPoint(1, 1));
        return top.isValid() ? top.row() : 0;
    }
    default: return 0;
    }
}

// Text arrives in pieces cut anywhere, so a CR LF may end one piece with its
// CR and start the next with its LF (or with the CR LF that a converted LF
// became): shown as it came, that would be two line breaks. An insertion
// that goes on right where a CR was left, with nothing edited in between,
// drops that line end, so the text reads as it would in one piece.
void joinLineEnd(Window* c, const QTextCursor& cursor, std::string_view& piece) {
    if (c->crAt < 0 || c->crAt != cursor.position() || cursor.hasSelection()) return;
    c->crAt = -1;
    if (piece.starts_with("\r\n"))
        piece.remove_prefix(2);
    else if (piece.starts_with('\n'))
        piece.remove_prefix(1);
}

void rememberLineEnd(Window* c, const QTextCursor& cursor, std::string_view piece) {
    if (piece.empty() || piece.back() != '\r') return;
    c->crAt = cursor.position();
}

// A multi-line edit's positions count each line break as two characters, CR
// and LF, as its text reads (WM_GETTEXT); the document counts one.
LRESULT textPosition(const QTextDocument* doc, int position) {
    return position + doc->findBlock(position).blockNumber();
}

int documentPosition(const QTextDocument* doc, std::intptr_t position) {
    const int length = doc->characterCount() - 1;
    if (position < 0) return length;
    // The last line that starts at or before the position.
    int low = 0, high = doc->blockCount() - 1;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (doc->findBlockByNumber(mid).position() + mid <= position)
            low = mid;
        else
            high = mid - 1;
    }
    const QTextBlock line = doc->findBlockByNumber(low);
    const std::intptr_t column = position - (line.position() + low);
    return line.position() + static_cast<int>(std::min<std::intptr_t>(column, line.length() - 1));
}

// The length of a multi-line edit's text as it reads, without reading it.
LRESULT textLength(const QPlainTextEdit* multi) {
    const QTextDocument* doc = multi->document();
    return (doc->characterCount() - 1) + (doc->blockCount() - 1);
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
                cursor.setPosition(documentPosition(multi->document(), start));
                cursor.setPosition(documentPosition(multi->document(), lParam), QTextCursor::KeepAnchor);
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
    case EM_GETSEL: {
        LRESULT start = 0, end = 0;
        if (multi) {
            const QTextCursor cursor = multi->textCursor();
            start = textPosition(multi->document(), cursor.selectionStart());
            end = textPosition(multi->document(), cursor.selectionEnd());
        } else if (line) {
            start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            end = line->hasSelectedText() ? line->selectionEnd() : start;
        }
        if (auto* out = reinterpret_cast<DWORD*>(wParam)) *out = static_cast<DWORD>(start);
        if (auto* out = reinterpret_cast<DWORD*>(lParam)) *out = static_cast<DWORD>(end);
        return start > 0xFFFF || end > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELPARAM(static_cast<unsigned>(start), static_cast<unsigned>(end)));
    }
    case EM_REPLACESEL: {
        const char* text = reinterpret_cast<const char*>(lParam);
        std::string_view piece = text ? text : "";
        const int limit = editLimit(c);
        if (multi) {
            QTextCursor cursor = multi->textCursor();
            joinLineEnd(c, cursor, piece);
            if (limit > 0) {
                // Insert only what fits under the limit, as a limited edit does.
                const int used = multi->document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
                const int room = std::max(0, limit - used);
                piece = piece.substr(0, WholeCharacters(piece, static_cast<std::size_t>(room)));
            }
            insertReceived(multi, piece, fromCrLf);
            rememberLineEnd(c, multi->textCursor(), piece);
            multi->ensureCursorVisible();
        } else if (line) {
            line->insert(fromBytes(piece));
        }
        return 0;
    }
    case EM_LIMITTEXT: {
        const int limit = wParam ? static_cast<int>(std::min<WPARAM>(wParam, 0x7FFF'FFFE)) : 0;
        c->widget->setProperty("tavrixLimit", limit);
        if (line) {
            line->setMaxLength(limit ? limit : 32767);
            setByteLimit(line, limit);
        }
        return 0;
    }
    default: return 0;
    }
}

}  // namespace

LRESULT controlMessage(Window* c, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!c->widget) return 0;
    switch (msg) {
    case WM_SETTEXT: setControlText(c, reinterpret_cast<const char*>(lParam) ? reinterpret_cast<const char*>(lParam) : ""); return TRUE;
    case WM_GETTEXT: return copyText(controlText(c), wParam, lParam);
    case WM_GETTEXTLENGTH:
        if (const QPlainTextEdit* multi = multiEditOf(c)) return textLength(multi);
        return static_cast<LRESULT>(controlText(c).size());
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

void followEdit(Window* c, int position, int removed, int added) {
    if (c->crAt < 0) return;
    // The CR's line break is the character just before crAt.
    if (position + removed <= c->crAt - 1)
        c->crAt += added - removed;
    else if (position <= c->crAt)
        c->crAt = -1;
}

void setControlText(Window* c, const std::string& text) {
    QWidget* w = c->widget;
    if (!w) return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(fromBytes(text));
        if (isStatusLine(label)) {
            announceStatus(label);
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
