// SPDX-License-Identifier: GPL-3.0-or-later
// Every text a status line shows, in order: one that stands only for an
// instant before the next replaces it is kept too.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

namespace tavrix_test {

class StatusLog {
public:
    StatusLog();
    ~StatusLog();
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    // The texts the status line `id` of `dialog` showed since the log began
    // (or was cleared), oldest first.
    std::vector<std::string> Of(platform::HWND dialog, int id) const;
    void Clear();
};

}  // namespace tavrix_test
