// SPDX-License-Identifier: GPL-3.0-or-later
// Private-profile files, read and written as bytes so that every line the
// program does not touch stays exactly as it was.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "platform/system.h"

namespace platform {
namespace {

struct Line {
    std::string_view text;  // without its line end
    std::string_view end;   // "\n", "\r\n" or "" for the last line
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<Line> splitLines(std::string_view content) {
    std::vector<Line> lines;
    while (!content.empty()) {
        const std::size_t nl = content.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back({content, {}});
            break;
        }
        std::size_t textEnd = nl;
        if (textEnd > 0 && content[textEnd - 1] == '\r') --textEnd;
        lines.push_back({content.substr(0, textEnd), content.substr(textEnd, nl + 1 - textEnd)});
        content.remove_prefix(nl + 1);
    }
    return lines;
}

// A section header's name, if the line is one.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// A key line's key and value, if the line is one.
std::optional<std::pair<std::string_view, std::string_view>> keyValue(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = trim(line.substr(0, eq));
    if (key.empty() || key.front() == ';') return std::nullopt;
    return std::make_pair(key, trim(line.substr(eq + 1)));
}

bool readFile(const char* fileName, std::string& out) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

std::optional<std::string> lookup(const char* section, const char* key, const char* fileName) {
    if (!section || !key || !fileName) return std::nullopt;
    std::string content;
    if (!readFile(fileName, content)) return std::nullopt;
    std::string_view body = content;
    if (body.starts_with(kBom)) body.remove_prefix(kBom.size());
    bool inSection = false;
    for (const Line& line : splitLines(body)) {
        if (auto name = sectionName(line.text)) {
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection) continue;
        if (auto kv = keyValue(line.text); kv && sameName(kv->first, key)) return std::string(kv->second);
    }
    return std::nullopt;
}

// A value is always one line: each line break in it (CR LF, CR or LF) is
// written as a blank, so no text can add a line, a key or a section.
std::string oneLine(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
        out += value[i] == '\r' || value[i] == '\n' ? ' ' : value[i];
    }
    return out;
}

// The file a path names, through any symbolic links: a settings file linked
// from a dotfiles folder is written where it lives, and the link stays.
std::string throughLinks(const std::string& path) {
    std::filesystem::path p = path;
    std::error_code ec;
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(p, ec); ++depth) {
        const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p.string();
}

// An open descriptor of the file, locked against other writers (in this
// process or another) for a whole read-modify-write.
class LockedFile {
public:
    explicit LockedFile(const std::string& path) {
        for (;;) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0 && errno == ENOENT) {
                // None yet: an empty one to lock, which the write then replaces.
                fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd_ < 0) error_ = ERROR_WRITE_FAULT;
            } else if (fd_ < 0) {
                error_ = ERROR_READ_FAULT;
            }
            if (fd_ < 0) return;
            while (::flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    close();
                    error_ = ERROR_READ_FAULT;
                    return;
                }
            }
            // Another writer may have renamed its file over this one while
            // this side waited: then the lock is on a file nobody reads.
            struct stat held {}, named {};
            if (::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return;
            close();
        }
    }
    ~LockedFile() { close(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // 0, or ERROR_READ_FAULT / ERROR_WRITE_FAULT.
    DWORD error() const { return error_; }

    // The whole file; false when it could not be read.
    bool read(std::string& out) const {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
        fd_ = -1;
    }
    int fd_ = -1;
    DWORD error_ = 0;
};

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes a rename in `folder` last through a crash.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The new file is written under the settings file's name and this mark and
// six characters of its own; a write killed before its rename leaves it.
constexpr std::string_view kNewFileMark = ".saving-";

// Removes the new files of writes that were killed before their rename.
// Only a writer holding the lock on the file makes one, and renames it
// before it lets go: while this side holds the lock, any such file is left
// over from a writer that died.
void removeLeftovers(const std::string& fileName) {
    const std::filesystem::path path(fileName);
    const std::string prefix = path.filename().string() + std::string(kNewFileMark);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            ::unlink(it->path().c_str());
    }
}

// Writes the whole file next to the old one, then renames it over it, so the
// file is always either the old one or the new one.
bool replaceFile(const std::string& fileName, const std::string& content) {
    removeLeftovers(fileName);
    std::string tmp = fileName + std::string(kNewFileMark) + "XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    struct stat st {};
    ::fchmod(fd, ::stat(fileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    bool ok = writeAll(fd, content);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), fileName.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    syncFolder(std::filesystem::path(fileName).parent_path());
    return true;
}

// The file's text with the key set to `value` (added, with its section when
// missing) or, for no value, taken out; every other byte as it was. Nothing
// when there is nothing to change.
std::optional<std::string> withKey(std::string_view body, const char* section, const char* key,
                                   const std::optional<std::string>& value) {
    std::string out;
    if (body.starts_with(kBom)) {
        out += kBom;
        body.remove_prefix(kBom.size());
    }
    const std::vector<Line> lines = splitLines(body);
    std::string eol = "\n";
    for (const Line& l : lines)
        if (!l.end.empty()) {
            eol = std::string(l.end);
            break;
        }
    const std::string newLine = value ? std::string(key) + "=" + *value : std::string();

    // Find the section, the key's line in it, and the last key line of it.
    std::optional<std::size_t> sectionAt, keyAt, lastEntry;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i].text)) {
            if (sectionAt) break;  // the section ended
            if (sameName(*name, section)) {
                sectionAt = i;
                lastEntry = i;
            }
            continue;
        }
        if (!sectionAt) continue;
        if (!trim(lines[i].text).empty()) lastEntry = i;
        if (auto kv = keyValue(lines[i].text); kv && !keyAt && sameName(kv->first, key)) keyAt = i;
    }

    auto emit = [&](const Line& l) {
        out += l.text;
        out += l.end;
    };
    if (keyAt) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != *keyAt) {
                emit(lines[i]);
            } else if (value) {
                out += newLine;
                out += lines[i].end.empty() ? eol : std::string(lines[i].end);
            }
        }
    } else if (!value) {
        return std::nullopt;  // nothing to delete
    } else if (sectionAt) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            emit(lines[i]);
            if (i == *lastEntry) {
                if (lines[i].end.empty()) out += eol;
                out += newLine + eol;
            }
        }
    } else {
        for (const Line& l : lines) emit(l);
        if (!lines.empty() && lines.back().end.empty()) out += eol;
        out += "[" + std::string(section) + "]" + eol + newLine + eol;
    }
    return out;
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buf,
                               DWORD size, const char* fileName) {
    if (!buf || size == 0) return 0;
    const std::optional<std::string> found = lookup(section, key, fileName);
    const std::string_view value = found ? std::string_view(*found) : std::string_view(defaultValue ? defaultValue : "");
    const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName) {
    const std::optional<std::string> found = lookup(section, key, fileName);
    if (!found) return static_cast<UINT>(defaultValue);
    std::string_view v = *found;
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 32);
    }
    if (negative) value = -value;
    value = std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return static_cast<UINT>(static_cast<int>(value));
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName) {
    const ProfileKey one{key, value};
    return WritePrivateProfileKeysA(section, std::span(&one, 1), fileName);
}

BOOL WritePrivateProfileKeysA(const char* section, std::span<const ProfileKey> keys, const char* fileName) {
    if (!section || !fileName) return FALSE;
    for (const ProfileKey& k : keys)
        if (!k.key) return FALSE;
    const std::string path = throughLinks(fileName);
    const LockedFile file(path);
    std::string content;
    if (file.error() || !file.read(content)) {
        // Written over, a file that could not be read would lose every other section.
        SetLastError(file.error() ? file.error() : ERROR_READ_FAULT);
        return FALSE;
    }
    bool changed = false;
    for (const ProfileKey& k : keys) {
        std::optional<std::string> next =
            withKey(content, section, k.key, k.value ? std::optional<std::string>(oneLine(k.value)) : std::nullopt);
        if (!next) continue;
        content = std::move(*next);
        changed = true;
    }
    if (changed && !replaceFile(path, content)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

}  // namespace platform
