// SPDX-License-Identifier: GPL-3.0-or-later
// Text between the program (UTF-8 bytes) and the widgets (UTF-16): decoding
// that shows every byte, cuts between characters, one-line edits that never
// hold a line break, and received pieces that are shown as one stream.

#include "platform/text.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

#include <algorithm>
#include <array>

#include "platform/detail/text.h"

namespace platform {
namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length a character that starts with `lead` has, and the range its
// second byte must fall in (which rules out overlong forms, surrogates and
// values above U+10FFFF); 0 for a byte that starts no character.
struct Lead {
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
};

Lead leadOf(unsigned char b) {
    if (b < 0x80) return {1};
    if (b >= 0xC2 && b <= 0xDF) return {2};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// How many of the bytes from `i` on belong to the character that starts
// there, as far as `text` goes: the whole length when complete, fewer when
// the text ends inside it, 0 when the byte at `i` starts no well-formed one.
std::size_t matchedAt(std::string_view text, std::size_t i, std::size_t* length) {
    const Lead lead = leadOf(static_cast<unsigned char>(text[i]));
    *length = lead.length;
    if (lead.length == 0) return 0;
    std::size_t k = 1;
    for (; k < lead.length && i + k < text.size(); ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if (k == 1 ? (b < lead.low || b > lead.high) : !continuation(b)) return 0;
    }
    return k;
}

// Bytes that are not UTF-8 are shown as the character they stand for in the
// Western code page that most such text was written in (Latin-1, with the
// typographic marks that its Windows form puts at 0x80 to 0x9F); the five
// numbers that code page leaves unassigned show as the replacement mark.
char16_t fallbackOf(unsigned char b) {
    static constexpr std::array<char16_t, 32> k80To9F = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    if (b >= 0x80 && b <= 0x9F) return k80To9F[b - 0x80];
    return b;
}

}  // namespace

std::size_t WholeCharacters(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // A character that the cut would split starts at most three bytes before it.
    for (std::size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
        const std::size_t start = maxBytes - back;
        std::size_t length = 0;
        const std::size_t matched = matchedAt(text, start, &length);
        if (matched == length && length > back) return start;
        if (!continuation(static_cast<unsigned char>(text[start]))) break;
    }
    return maxBytes;
}

std::size_t UnfinishedCharacter(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const std::size_t start = text.size() - back;
        std::size_t length = 0;
        const std::size_t matched = matchedAt(text, start, &length);
        if (matched == back && length > back) return back;
        if (!continuation(static_cast<unsigned char>(text[start]))) break;
    }
    return 0;
}

}  // namespace platform

namespace platform::detail {
namespace {

bool isBreak(QChar c) { return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }

// The rules of a one-line edit, applied to every change of its text (typed,
// pasted, dropped or set by the program): it keeps the first line of what
// came in, and at most `limit` bytes of UTF-8, cutting what came in last.
class OneLineRules : public QValidator {
public:
    explicit OneLineRules(QObject* parent) : QValidator(parent) {}
    void setLimit(int bytes) { limit_ = bytes; }

    State validate(QString& text, int& pos) const override {
        pos = std::clamp(pos, 0, static_cast<int>(text.size()));
        // The field held no break before, so any break came with the new
        // text, which ends at the caret: keep what precedes its first break.
        for (qsizetype b = firstBreak(text); b >= 0; b = firstBreak(text)) {
            if (b < pos) {
                text.remove(b, pos - b);
                pos = static_cast<int>(b);
            } else {
                text.truncate(b);
            }
        }
        // A cut that split a surrogate pair leaves half a character.
        if (pos > 0 && text[pos - 1].isHighSurrogate() && (pos == text.size() || !text[pos].isLowSurrogate()))
            text.remove(--pos, 1);
        if (limit_ > 0) {
            qsizetype bytes = text.toUtf8().size();
            while (bytes > limit_ && !text.isEmpty()) {
                // Drop whole characters before the caret: the end of what was
                // typed or pasted, as a full field refuses what does not fit.
                const int at = pos > 0 ? pos : static_cast<int>(text.size());
                const int width = at >= 2 && text[at - 1].isLowSurrogate() && text[at - 2].isHighSurrogate() ? 2 : 1;
                bytes -= QStringView(text).mid(at - width, width).toUtf8().size();
                text.remove(at - width, width);
                if (pos > 0) pos -= width;
            }
        }
        return Acceptable;
    }

private:
    static qsizetype firstBreak(const QString& text) {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (isBreak(text[i])) return i;
        return -1;
    }
    int limit_ = 0;
};

// What a multi-line edit keeps of the last piece it was given: the bytes of a
// character that the piece began and did not finish (shown for now as they
// stand), how many UTF-16 units show them, the caret after them, and the
// document's revision then, so that any other change makes it forget them.
constexpr const char* kOpenBytes = "tavrixOpenBytes";
constexpr const char* kOpenShownAs = "tavrixOpenShownAs";
constexpr const char* kOpenEnd = "tavrixOpenEnd";
constexpr const char* kOpenRevision = "tavrixOpenRevision";

}  // namespace

QString fromBytes(std::string_view s) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    std::size_t run = 0;  // where the UTF-8 not yet taken begins
    auto takeRun = [&](std::size_t end) {
        if (end > run) out += QString::fromUtf8(s.data() + run, static_cast<qsizetype>(end - run));
    };
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 0;
        const std::size_t matched = matchedAt(s, i, &length);
        if (length != 0 && matched == length) {
            i += length;
            continue;
        }
        takeRun(i);
        out += QChar(fallbackOf(static_cast<unsigned char>(s[i])));
        run = ++i;
    }
    takeRun(s.size());
    return out;
}

std::string toBytes(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void makeOneLine(QLineEdit* edit) { edit->setValidator(new OneLineRules(edit)); }

void setByteLimit(QLineEdit* edit, int bytes) {
    if (auto* rules = const_cast<OneLineRules*>(dynamic_cast<const OneLineRules*>(edit->validator())))
        rules->setLimit(bytes);
    edit->setText(edit->text());
}

void insertReceived(QPlainTextEdit* edit, std::string_view piece, QString (*convert)(std::string_view)) {
    QTextCursor cursor = edit->textCursor();
    std::string bytes(piece);
    // A piece that goes on where the last one stopped finishes the character
    // that one began: what stood for its first bytes is taken back.
    const QByteArray open = edit->property(kOpenBytes).toByteArray();
    const int shownAs = edit->property(kOpenShownAs).toInt();
    const int end = edit->property(kOpenEnd).toInt();
    if (!open.isEmpty() && !cursor.hasSelection() && cursor.position() == end && end >= shownAs &&
        edit->document()->revision() == edit->property(kOpenRevision).toInt()) {
        cursor.setPosition(end - shownAs);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        bytes.insert(0, open.constData(), static_cast<std::size_t>(open.size()));
    }
    const std::size_t unfinished = UnfinishedCharacter(bytes);
    cursor.insertText(convert(bytes));
    edit->setTextCursor(cursor);
    const std::string_view tail = std::string_view(bytes).substr(bytes.size() - unfinished);
    edit->setProperty(kOpenBytes, QByteArray(tail.data(), static_cast<qsizetype>(tail.size())));
    edit->setProperty(kOpenShownAs, static_cast<int>(fromBytes(tail).size()));
    edit->setProperty(kOpenEnd, cursor.position());
    edit->setProperty(kOpenRevision, edit->document()->revision());
}

}  // namespace platform::detail
