// SPDX-License-Identifier: GPL-3.0-or-later
// Text: the program's code page is UTF-8. Every `…A` call takes and gives
// UTF-8 bytes; what cuts text to a number of bytes cuts it between
// characters, never inside one.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The length of the longest start of `text` that holds at most `maxBytes`
// bytes and ends between two characters. A byte that is not part of a UTF-8
// character counts as a character of its own, so it may be cut anywhere.
std::size_t WholeCharacters(std::string_view text, std::size_t maxBytes);

// How many bytes at the end of `text` begin a character that is not complete
// yet (0 to 3): the rest of it may come with the next piece of a stream.
std::size_t UnfinishedCharacter(std::string_view text);

}  // namespace platform
