// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: whatever bytes it holds, the program reads every
// window's section from it, then saves one window's settings and reads them
// back, as it does when a window closes and opens again. Every key written
// comes back (as far as the 256-byte record holds it), and every line the
// save did not replace stays as it was, byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "shell/settings.h"

namespace {

// Every window's section, as the program names them.
constexpr const char* kSections[] = {"Tavrix", "DNS Lookup", "Ping",    "Trace Route", "Finger", "Whois", "Connect",
                                     "Mail Check", "Scanner", "Listener", "Speed",      "Time"};
constexpr const char* kKeys[] = {"Left", "Top", "Width", "Height", "Port", "Hostname", "String"};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) std::abort();
}

// The file's lines, each with its line end: the last one may have none.
std::vector<std::string_view> lines(std::string_view content) {
    std::vector<std::string_view> out;
    while (!content.empty()) {
        const std::size_t nl = content.find('\n');
        const std::size_t length = nl == std::string_view::npos ? content.size() : nl + 1;
        out.push_back(content.substr(0, length));
        content.remove_prefix(length);
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether a line is a key line of one of the written keys: only such a line
// may be replaced.
bool mayChange(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = trim(line.substr(0, eq));
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return sameName(key, k); });
}

// A text to save: no NUL (it goes as a C string), and line breaks too,
// which a field never holds but the file must never take as lines.
std::string fieldText(FuzzedDataProvider& in, std::size_t max) {
    std::string s = in.ConsumeRandomLengthString(max);
    std::erase_if(s, [](char c) { return c == '\0'; });
    return s;
}

// What a saved text reads back as: each line break (CR LF, CR or LF) a blank,
// without the blanks at its ends; cut to the record between characters.
bool readsBackAs(const std::string& saved, const std::string& back) {
    std::string line;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\r' && i + 1 < saved.size() && saved[i + 1] == '\n') ++i;
        line += saved[i] == '\r' || saved[i] == '\n' ? ' ' : saved[i];
    }
    const std::string_view whole = trim(line);
    constexpr std::size_t kRecord = 255;
    if (whole.size() <= kRecord) return back == whole;
    // A character has at most four bytes: at most three of a cut one go.
    return whole.starts_with(back) && back.size() + 3 >= kRecord && back.size() <= kRecord;
}

std::string settingsPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder of its own (in memory where the system offers one: every save
    // syncs the file), under TMPDIR when that is set.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                          std::string("/tavrix-settings-XXXXXX");
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    shell::BuildSettingsPath();
    settingsPath = shell::SettingsPath();
    if (settingsPath.empty()) std::abort();
    static std::string folder = pattern;
    std::atexit([] { std::filesystem::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const char* section = kSections[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSections) - 1)];
    platform::RECT rect{};
    rect.left = in.ConsumeIntegral<std::int32_t>();
    rect.top = in.ConsumeIntegral<std::int32_t>();
    rect.right = in.ConsumeIntegral<std::int32_t>();
    rect.bottom = in.ConsumeIntegral<std::int32_t>();
    const int port = in.ConsumeIntegral<int>();
    const std::string hostname = fieldText(in, 999);
    const std::string string = fieldText(in, 99);
    const std::string before = in.ConsumeRemainingBytesAsString();
    writeAll(settingsPath, before);

    for (const char* s : kSections) (void)shell::LoadSettings(s);
    shell::SaveSettings(section, rect, hostname.c_str(), string.c_str(), port);
    const shell::Settings back = shell::LoadSettings(section);

    const auto clampInt = [](std::int64_t v) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    if (back.left != rect.left || back.top != rect.top || back.width != clampInt(std::int64_t{rect.right} - rect.left) ||
        back.height != clampInt(std::int64_t{rect.bottom} - rect.top) || back.port != port ||
        !readsBackAs(hostname, back.hostname) || !readsBackAs(string, back.string))
        std::abort();

    // Every other line is still there, byte for byte, in its order.
    const std::string after = readAll(settingsPath);
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (before.starts_with(kBom) != after.starts_with(kBom)) std::abort();
    const auto body = [&](std::string_view s) { return s.starts_with(kBom) ? s.substr(kBom.size()) : s; };
    const std::vector<std::string_view> old = lines(body(before)), now = lines(body(after));
    // (A last line without a line end may have been given one.)
    std::size_t at = 0;
    for (const std::string_view line : old) {
        if (mayChange(line)) continue;
        const bool ended = line.ends_with('\n');
        while (at < now.size() && (ended ? now[at] != line : !now[at].starts_with(line))) ++at;
        if (at == now.size()) std::abort();
        ++at;
    }
    return 0;
}
