// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"

namespace shell {
namespace {
std::string& path() {
    static std::string p;
    return p;
}

// The save run under way (user-interface thread only): how deep, and the
// failures already told in it.
int runDepth = 0;
std::set<std::string>& toldInRun() {
    static std::set<std::string> told;
    return told;
}
}  // namespace

SaveRun::SaveRun() { ++runDepth; }
SaveRun::~SaveRun() {
    if (--runDepth == 0) toldInRun().clear();
}

void BuildSettingsPath() {
    // No fixed-size buffer: a settings folder of any length still works.
    const std::string dir = platform::WindowsDirectory();
    path() = dir.empty() ? std::string() : dir + "/" + kSettingsFileName;
}

const std::string& SettingsPath() { return path(); }

namespace {
// Reads a text into its field, cut between characters where it is longer.
// Three bytes beyond the field show whether a character was really cut: a
// value that only ends with a byte that begins one is kept whole.
template <std::size_t N>
void readText(const char* section, const char* key, const char* defaultValue, char (&field)[N], const char* file) {
    char read[N + 3] = {};
    const std::size_t length =
        platform::GetPrivateProfileStringA(section, key, defaultValue, read, sizeof read, file);
    const std::size_t kept = platform::WholeCharacters(std::string_view(read, length), N - 1);
    std::memcpy(field, read, kept);
    field[kept] = '\0';
}
}  // namespace

Settings LoadSettings(const char* section) {
    Settings s;
    const char* file = path().c_str();
    readText(section, "Hostname", kDefaultHostname, s.hostname, file);
    readText(section, "String", "", s.string, file);
    s.port = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Port", 3, file));
    s.left = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Left", 140, file));
    s.top = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Top", 100, file));
    s.width = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Width", 450, file));
    s.height = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Height", 300, file));
    return s;
}

std::string SaveFailedText(platform::DWORD error) {
    if (error == platform::ERROR_READ_FAULT)
        return "The settings were not saved: " + path() + " could not be read, so it was left as it was.";
    return "The settings were not saved: " + path() + " could not be written.";
}

void SaveSettings(const char* section, const platform::RECT& rect, const char* hostname, const char* string,
                  int port, platform::HWND owner) {
    if (path().empty()) return;
    const char* file = path().c_str();
    const std::string left = std::to_string(rect.left), top = std::to_string(rect.top),
                      width = std::to_string(std::int64_t{rect.right} - rect.left),
                      height = std::to_string(std::int64_t{rect.bottom} - rect.top), number = std::to_string(port);
    // All seven in one write: a program killed while it saves leaves the
    // section as it was before the save or after it, never half of each.
    const platform::ProfileKey keys[] = {
        {"Left", left.c_str()},
        {"Top", top.c_str()},
        {"Width", width.c_str()},
        {"Height", height.c_str()},
        {"Port", number.c_str()},
        {"Hostname", hostname ? hostname : ""},
        {"String", string ? string : ""},
    };
    if (!platform::WritePrivateProfileKeysA(section, keys, file)) {
        const std::string text = SaveFailedText(platform::GetLastError());
        if (runDepth > 0 && !toldInRun().insert(text).second) return;
        platform::MessageBoxA(owner, text.c_str(), "Error", platform::MB_OK);
    }
}

}  // namespace shell
