// SPDX-License-Identifier: GPL-3.0-or-later
// The status texts that tests may ask for (platform/testing.h).

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/detail/observed.h"
#include "platform/testing.h"

namespace platform {
namespace {

struct Record {
    std::mutex mutex;
    bool on = false;
    std::map<HWND, std::vector<std::string>> texts;
};

Record& statusRecord() {
    static auto* r = new Record;
    return *r;
}

}  // namespace

namespace detail {

void recordStatusText(HWND control, const std::string& text) {
    std::lock_guard lock(statusRecord().mutex);
    if (statusRecord().on) statusRecord().texts[control].push_back(text);
}

}  // namespace detail

namespace testing {

void SetStatusRecording(bool on) {
    std::lock_guard lock(statusRecord().mutex);
    statusRecord().on = on;
    if (!on) statusRecord().texts.clear();
}

std::vector<std::string> StatusTexts(HWND statusLine) {
    std::lock_guard lock(statusRecord().mutex);
    const auto it = statusRecord().texts.find(statusLine);
    return it == statusRecord().texts.end() ? std::vector<std::string>{} : it->second;
}

void ClearStatusTexts() {
    std::lock_guard lock(statusRecord().mutex);
    statusRecord().texts.clear();
}

}  // namespace testing
}  // namespace platform
