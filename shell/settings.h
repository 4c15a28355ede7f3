// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store: one section per window in one private-profile file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace shell {

// The host name every host field shows until the user types another.
inline constexpr const char* kDefaultHostname = "example.com";
inline constexpr const char* kSettingsFileName = "Orvanex.ini";

struct Settings {
    std::int32_t left = 140;
    std::int32_t top = 100;
    std::int32_t width = 450;
    std::int32_t height = 300;
    char hostname[256] = {};
    char string[256] = {};
    std::int32_t port = 3;
};

// Builds the settings file's path from the settings folder; the main window
// does this once at creation, before any load.
void BuildSettingsPath();
const std::string& SettingsPath();

// Fills a record from the section, key by key, with the defaults for missing keys.
Settings LoadSettings(const char* section);
// Writes the section's seven keys, all in one replacement of the file; Width and
// Height come from the rectangle.
// When the file cannot be written, or an existing one cannot be read (it is
// never written over then), a box owned by `owner`, captioned "Error", says
// that the settings were not saved and why.
void SaveSettings(const char* section, const platform::RECT& rect, const char* hostname, const char* string,
                  int port, platform::HWND owner = 0);
// The box's text for a save that failed with `error` (platform's GetLastError).
std::string SaveFailedText(platform::DWORD error);

// While one lives, saves come one after another (the program's end saving
// every open window): a failure already told in a box is not told again,
// since the user learns nothing from a row of the same box.
class SaveRun {
public:
    SaveRun();
    ~SaveRun();
    SaveRun(const SaveRun&) = delete;
    SaveRun& operator=(const SaveRun&) = delete;
};

}  // namespace shell
