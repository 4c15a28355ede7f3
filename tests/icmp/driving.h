// SPDX-License-Identifier: GPL-3.0-or-later
// What the Ping and Traceroute tests share: opening a tool's dialog, reading
// its result list, waiting for its runs to end, and the platform switches to
// put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QWidget>

#include <regex>
#include <string>
#include <vector>

#include "icmp/echo_run.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "resources/ids.h"
#include "shell/conventions.h"
#include "tests/support/pump.h"

namespace tavrix_test {

// Puts the echo service's test switches back and waits for stray workers.
struct IcmpTestScope {
    IcmpTestScope() {
        platform::testing::ResetIcmp();
        platform::testing::ClearMessageBoxes();
    }
    ~IcmpTestScope() {
        EXPECT_TRUE(PumpUntil([] { return icmp::LiveRuns() == 0; }, std::chrono::seconds(30)))
            << "a worker thread outlived its test";
        platform::testing::ResetIcmp();
    }
};

inline platform::HWND OpenTool(int templateId, platform::DLGPROC proc) {
    const platform::HWND dialog = platform::CreateDialogParamA(Instance(), templateId, 0, proc, 0);
    EXPECT_NE(dialog, 0u);
    shell::SetToolSlot(templateId, dialog);
    return dialog;
}

inline std::vector<std::string> Lines(platform::HWND dialog) {
    using namespace platform;
    std::vector<std::string> lines;
    const auto count = SendDlgItemMessageA(dialog, resources::IDC_RESULTS, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendDlgItemMessageA(dialog, resources::IDC_RESULTS, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::string line(static_cast<std::size_t>(length) + 1, '\0');
        SendDlgItemMessageA(dialog, resources::IDC_RESULTS, LB_GETTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<std::size_t>(length));
        lines.push_back(line);
    }
    return lines;
}

inline bool EndsWithCopyHint(platform::HWND dialog) {
    const auto lines = Lines(dialog);
    return !lines.empty() && lines.back() == shell::kCopyHint;
}

// The button reads `label`, is enabled, and no worker is left.
inline bool Idle(platform::HWND dialog, int button, const std::string& label) {
    return Text(dialog, button) == label && Enabled(dialog, button) && icmp::LiveRuns() == 0;
}

inline std::string ClipboardText() { return QApplication::clipboard()->text().toStdString(); }

// The rectangle of a control in its dialog's client area.
inline platform::RECT ControlRect(platform::HWND dialog, int id) {
    QWidget* w = Widget(dialog, id);
    const QRect g = w->geometry();
    return platform::RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

// The captured numbers of a line that matches `pattern` in full.
inline std::vector<std::string> Match(const std::string& line, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex(pattern))) return {};
    std::vector<std::string> groups;
    for (std::size_t i = 1; i < m.size(); ++i) groups.push_back(m[i].str());
    if (groups.empty()) groups.push_back(m[0].str());
    return groups;
}

}  // namespace tavrix_test
