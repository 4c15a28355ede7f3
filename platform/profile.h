// SPDX-License-Identifier: GPL-3.0-or-later
// Private-profile (INI) files.
//
// Reading: a present key yields its value, even when empty; a missing key the
// default. Section and key names match without regard to case. CR LF or LF
// line ends, a byte-order mark, blanks around '=' and lines that are not
// understood are all tolerated.
//
// Writing replaces one key (or adds it, and its section when missing) and
// keeps every other byte of the file as it was. The new file is written next
// to the old one and renamed over it, so a crash never leaves half a file
// (and what a crash left of a new file goes at the next write);
// the file stays locked from the read to the rename, so two writers at once
// keep each other's keys. A symbolic link is written through (the link
// stays), and a value is always one line: each line break in it is written
// as a blank.
#pragma once

#include <span>
#include <string>

#include "platform/types.h"

namespace platform {

// Copies the value (or the default) into buf, at most size-1 characters and a
// terminator; returns the number of characters copied.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buf,
                               DWORD size, const char* fileName);
// The decimal number at the start of the value, with an optional sign; 0 when
// the value starts with no digit; the default when the key is missing.
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName);
// Returns FALSE, the old file standing as it was, when an existing file could
// not be read (it is never written over then: GetLastError gives
// ERROR_READ_FAULT) or the new one could not be written (ERROR_WRITE_FAULT).
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName);

// One key of a write: its name and its value (null takes the key out).
struct ProfileKey {
    const char* key;
    const char* value;
};
// Writes several keys of one section, in order, each as
// WritePrivateProfileStringA writes it, in one replacement of the file: a
// crash leaves all of them written or none. Fails as that call does.
BOOL WritePrivateProfileKeysA(const char* section, std::span<const ProfileKey> keys, const char* fileName);

}  // namespace platform
