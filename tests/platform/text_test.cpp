// SPDX-License-Identifier: GPL-3.0-or-later
// Text in controls: UTF-8 in and out, every byte shown, byte limits that cut
// between characters, one-line fields without line breaks, and received
// pieces that show a character split between them whole.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "platform/resource.h"
#include "platform/text.h"
#include "platform/window.h"
#include "tests/support/pump.h"

using namespace platform;
using namespace tavrix_test;

namespace {

constexpr int kDialog = 9131;
constexpr int kLine = 100, kPassword = 101, kReply = 102, kLabel = 103;
const ControlTemplate kControls[] = {
    {kLine, ControlKind::Edit, "", 5, 5, 100, 12, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {kPassword, ControlKind::Edit, "", 5, 20, 100, 12, WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP},
    {kReply, ControlKind::Edit, "", 5, 35, 100, 40, ES_MULTILINE | ES_READONLY | WS_VSCROLL},
    {kLabel, ControlKind::Static, "", 5, 80, 100, 10, SS_SUNKEN},
};
const DialogTemplate kDialogs[] = {
    {kDialog, "Text", "", 0, 120, 100, "MS Sans Serif", 8, WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, kControls},
};
const ResourceModule kModule{kDialogs, {}, {}, {}};

INT_PTR TextProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

class Utf8Text : public ::testing::Test {
protected:
    void SetUp() override {
        static const HINSTANCE module = RegisterModule(kModule);
        dialog = CreateDialogParamA(module, kDialog, 0, TextProc, 0);
        ASSERT_NE(dialog, 0u);
    }
    void TearDown() override { DestroyWindow(dialog); }

    QString Shown(int id) const {
        QWidget* w = Widget(dialog, id);
        if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
        if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) return multi->toPlainText();
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        return {};
    }
    void Receive(const std::string& piece) {
        SendDlgItemMessageA(dialog, kReply, EM_SETSEL, static_cast<WPARAM>(-1), -1);
        SendDlgItemMessageA(dialog, kReply, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(piece.c_str()));
    }

    HWND dialog = 0;
};

}  // namespace

// UTF-8 shows as what it says; a byte that is no part of a UTF-8 character
// still shows, as the Western code page's character of that number (the
// replacement mark where that code page has none). Nothing is dropped.
TEST_F(Utf8Text, BytesShowAsUtf8AndEveryOtherByteStillShows) {
    struct Case {
        const char* bytes;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"Z\xC3\xBCrich", u"Z\u00FCrich"},
        {"\xF0\x9F\x98\x80 \xE2\x82\xAC", u"\U0001F600 \u20AC"},
        {"caf\xE9", u"caf\u00E9"},                            // a Latin-1 text
        {"\x80\x93\x99", u"\u20AC\u201C\u2122"},              // the code page's marks
        {"a\x81z", u"a\uFFFDz"},                              // a number it leaves empty
        {"\xC3", u"\u00C3"},                                  // a character begun, never ended
        {"\xC0\xAF", u"\u00C0\u00AF"},                        // an overlong form
        {"\xED\xBF\xBF", u"\u00ED\u00BF\u00BF"},              // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\u00F4\uFFFD\u20AC\u20AC"},    // beyond U+10FFFF
        {"\xE2\x82" "x", u"\u00E2\u201Ax"},                   // cut short by an ASCII byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString expected = QString::fromUtf16(c.shown);
        for (int id : {kLine, kReply, kLabel}) {
            SetDlgItemTextA(dialog, id, c.bytes);
            EXPECT_EQ(Shown(id), expected) << "control " << id;
            // What a control gives back is the UTF-8 of what it shows.
            EXPECT_EQ(Text(dialog, id), expected.toStdString()) << "control " << id;
        }
        SetWindowTextA(dialog, c.bytes);
        EXPECT_EQ(Frame(dialog)->windowTitle(), expected);
    }
}

// Every read into a buffer of a given size cuts between characters.
TEST_F(Utf8Text, ReadsCutBetweenCharacters) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z: 1+2+3+4+1 bytes
    SetDlgItemTextA(dialog, kLine, text.c_str());
    SetDlgItemTextA(dialog, kReply, text.c_str());
    struct Case {
        int buffer;
        std::size_t kept;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 3}, Case{6, 3}, Case{7, 6}, Case{10, 6},
                         Case{11, 10}, Case{12, 11}, Case{64, 11}}) {
        SCOPED_TRACE(c.buffer);
        for (int id : {kLine, kReply}) {
            char buf[64];
            std::fill(std::begin(buf), std::end(buf), '#');
            EXPECT_EQ(GetDlgItemTextA(dialog, id, buf, c.buffer), c.kept);
            EXPECT_EQ(std::string(buf), text.substr(0, c.kept));
            std::fill(std::begin(buf), std::end(buf), '#');
            EXPECT_EQ(SendDlgItemMessageA(dialog, id, WM_GETTEXT, static_cast<WPARAM>(c.buffer),
                                          reinterpret_cast<LPARAM>(buf)),
                      static_cast<LRESULT>(c.kept));
            EXPECT_EQ(std::string(buf), text.substr(0, c.kept));
        }
    }
}

// A field's limit counts bytes, and what does not fit is refused whole
// characters at a time: typed, pasted or set.
TEST_F(Utf8Text, AFieldLimitCountsBytesAndKeepsWholeCharacters) {
    for (int id : {kLine, kPassword}) {
        SCOPED_TRACE(id);
        SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, 5, 0);
        TypeText(dialog, id, "\xC3\xA9\xC3\xA9\xC3\xA9");  // ééé: 6 bytes
        EXPECT_EQ(Text(dialog, id), "\xC3\xA9\xC3\xA9");
        Paste(dialog, id, "ab\xE2\x82\xAC\xE2\x82\xAC");  // ab€€: 8 bytes
        EXPECT_EQ(Text(dialog, id), "ab\xE2\x82\xAC");
        SetDlgItemTextA(dialog, id, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");  // two 4-byte characters
        EXPECT_EQ(Text(dialog, id), "\xF0\x9F\x98\x80");
        // Typing into a full field adds nothing, wherever the caret is.
        SetDlgItemTextA(dialog, id, "abcde");
        auto* line = qobject_cast<QLineEdit*>(Widget(dialog, id));
        line->setFocus();
        line->setCursorPosition(2);
        TypeIn(dialog, "\xC3\xA9x");
        EXPECT_EQ(Text(dialog, id), "abcde");
    }
}

// A one-line field never holds a line break: of what comes in with one, the
// first line stays, as the classic single-line field kept it.
TEST_F(Utf8Text, OneLineFieldsKeepTheFirstLineOfWhatComesIn) {
    struct Case {
        const char* before;
        int caret;  // where the paste goes, or -1: the whole text is replaced
        const char* pasted;
        const char* after;
    };
    const Case cases[] = {
        {"old", -1, "a\r\nDELE 1\r\n", "a"},
        {"old", -1, "first\nsecond\nthird", "first"},
        {"old", -1, "mac\rline", "mac"},
        {"old", -1, "\r\nall after a break", ""},
        {"abcd", 2, "XY\nZ", "abXYcd"},
        {"abcd", 4, "tail\xE2\x80\xA8more", "abcdtail"},  // the Unicode line separator
    };
    for (int id : {kLine, kPassword}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pasted) + " into " + std::to_string(id));
            SetDlgItemTextA(dialog, id, c.before);
            if (c.caret < 0) {
                Paste(dialog, id, c.pasted);
            } else {
                auto* line = qobject_cast<QLineEdit*>(Widget(dialog, id));
                QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
                line->setFocus();
                line->deselect();
                line->setCursorPosition(c.caret);
                QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
            }
            EXPECT_EQ(Text(dialog, id), c.after);
        }
        // Set by the program, too.
        SetDlgItemTextA(dialog, id, "host\r\nQUIT");
        EXPECT_EQ(Text(dialog, id), "host");
    }
}

// Pieces of a stream that split a character show it whole once its end
// arrives; a character that never ends still shows, byte by byte.
TEST_F(Utf8Text, ACharacterSplitBetweenPiecesShowsWhole) {
    Receive("caf\xC3");
    EXPECT_EQ(Shown(kReply), QString::fromUtf8("caf\xC3\x83"));  // for now, the byte as it stands
    Receive("\xA9 \xE2");
    Receive("\x82");
    Receive("\xAC\r\n");
    EXPECT_EQ(Text(dialog, kReply), "caf\xC3\xA9 \xE2\x82\xAC\r\n");
    // One that never ends: its bytes show, and the next piece follows them.
    Receive("\xF0\x9F\x98");
    Receive("x");
    EXPECT_EQ(Shown(kReply), QString::fromUtf16(u"caf\u00E9 \u20AC\n\u00F0\u0178\u02DCx"));
    // A new text forgets what the old one began.
    SetDlgItemTextA(dialog, kReply, "");
    Receive("\xC3");
    SetDlgItemTextA(dialog, kReply, "\xC3");
    SendDlgItemMessageA(dialog, kReply, EM_SETSEL, 1, 1);
    Receive("\xA9");
    EXPECT_EQ(Shown(kReply), QString::fromUtf16(u"\u00C3\u00A9"));
}

TEST(TextCuts, WholeCharactersAndUnfinishedOnes) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(WholeCharacters(text, 100), text.size());
    EXPECT_EQ(WholeCharacters(text, 2), 1u);
    EXPECT_EQ(WholeCharacters(text, 5), 3u);
    EXPECT_EQ(WholeCharacters(text, 9), 6u);
    // Bytes that are no characters' parts may be cut anywhere.
    EXPECT_EQ(WholeCharacters("\xA9\xA9\xA9", 2), 2u);
    EXPECT_EQ(WholeCharacters("\xC3\xC3\xC3", 2), 2u);
    EXPECT_EQ(UnfinishedCharacter("ab\xF0\x9F\x98"), 3u);
    EXPECT_EQ(UnfinishedCharacter("ab\xE2\x82"), 2u);
    EXPECT_EQ(UnfinishedCharacter("ab\xC3"), 1u);
    EXPECT_EQ(UnfinishedCharacter("ab\xC3\xA9"), 0u);
    EXPECT_EQ(UnfinishedCharacter("ab\xE0\x80"), 0u) << "no character starts so";
    EXPECT_EQ(UnfinishedCharacter("\x80\x80\x80"), 0u);
}
