#include "shell/settings.h"

#include <string>

#include "platform/profile.h"
#include "platform/system.h"

namespace shell {
namespace {
std::string& path() {
    static std::string p;
    return p;
}
}  // namespace

void BuildSettingsPath() {
    // No fixed-size buffer: a settings folder of any length still works.
    const std::string dir = platform::WindowsDirectory();
    path() = dir.empty() ? std::string() : dir + "/" + kSettingsFileName;
}

const std::string& SettingsPath() { return path(); }

Settings LoadSettings(const char* section) {
    Settings s;
    const char* file = path().c_str();
    platform::GetPrivateProfileStringA(section, "Hostname", kDefaultHostname, s.hostname, sizeof s.hostname, file);
    platform::GetPrivateProfileStringA(section, "String", "", s.string, sizeof s.string, file);
    s.port = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Port", 3, file));
    s.left = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Left", 140, file));
    s.top = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Top", 100, file));
    s.width = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Width", 450, file));
    s.height = static_cast<std::int32_t>(platform::GetPrivateProfileIntA(section, "Height", 300, file));
    return s;
}

void SaveSettings(const char* section, const platform::RECT& rect, const char* hostname, const char* string,
                  int port) {
    if (path().empty()) return;
    const char* file = path().c_str();
    auto writeInt = [&](const char* key, std::int64_t value) {
        platform::WritePrivateProfileStringA(section, key, std::to_string(value).c_str(), file);
    };
    writeInt("Left", rect.left);
    writeInt("Top", rect.top);
    writeInt("Width", std::int64_t{rect.right} - rect.left);
    writeInt("Height", std::int64_t{rect.bottom} - rect.top);
    writeInt("Port", port);
    platform::WritePrivateProfileStringA(section, "Hostname", hostname ? hostname : "", file);
    platform::WritePrivateProfileStringA(section, "String", string ? string : "", file);
}

}  // namespace shell
