// The status texts that tests may ask for (platform/testing.h).

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/types.h"

namespace platform {
namespace {

struct Record {
    std::mutex mutex;
    bool on = false;
    std::map<HWND, std::vector<std::string>> texts;
};

Record& R() {
    static auto* r = new Record;
    return *r;
}

}  // namespace

namespace detail {

void recordStatusText(HWND control, const std::string& text) {
    std::lock_guard lock(R().mutex);
    if (R().on) R().texts[control].push_back(text);
}

}  // namespace detail

namespace testing {

void SetStatusRecording(bool on) {
    std::lock_guard lock(R().mutex);
    R().on = on;
    if (!on) R().texts.clear();
}

std::vector<std::string> StatusTexts(HWND statusLine) {
    std::lock_guard lock(R().mutex);
    const auto it = R().texts.find(statusLine);
    return it == R().texts.end() ? std::vector<std::string>{} : it->second;
}

void ClearStatusTexts() {
    std::lock_guard lock(R().mutex);
    R().texts.clear();
}

}  // namespace testing
}  // namespace platform
