// SPDX-License-Identifier: GPL-3.0-or-later
// What the Scanner and Listener tests share: the client fixture (Windows
// Sockets started, the dialog opened as the main window opens it, the status
// line's history) and the lines of a list as the user sees them.
#pragma once

#include <QApplication>
#include <QClipboard>

#include <string>
#include <vector>

#include "platform/testing.h"
#include "tests/clients/client_test.h"

namespace tavrix_test {

class PortTest : public ClientTest {
protected:
    std::string Line(int id, int index) const {
        using namespace platform;
        const auto length = SendDlgItemMessageA(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length < 0) return {};
        std::string line(static_cast<std::size_t>(length) + 1, '\0');
        SendDlgItemMessageA(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<std::size_t>(length));
        return line;
    }
    std::vector<std::string> Lines(int id) const {
        std::vector<std::string> lines;
        const auto count = platform::SendDlgItemMessageA(dialog, id, platform::LB_GETCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) lines.push_back(Line(id, i));
        return lines;
    }
    static std::string Clipboard() { return QApplication::clipboard()->text().toStdString(); }
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : platform::testing::MessageBoxes()) texts.push_back(box.caption + ": " + box.text);
        return texts;
    }
};

}  // namespace tavrix_test
