// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/status_log.h"

#include "platform/testing.h"

namespace tavrix_test {

StatusLog::StatusLog() { platform::testing::SetStatusRecording(true); }

StatusLog::~StatusLog() { platform::testing::SetStatusRecording(false); }

std::vector<std::string> StatusLog::Of(platform::HWND dialog, int id) const {
    return platform::testing::StatusTexts(platform::GetDlgItem(dialog, id));
}

void StatusLog::Clear() { platform::testing::ClearStatusTexts(); }

}  // namespace tavrix_test
