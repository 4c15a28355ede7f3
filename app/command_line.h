// SPDX-License-Identifier: GPL-3.0-or-later
// The command line. Tavrix is configured by its settings file alone; its
// only options are --help and --version, answered before the window system
// starts, so that they work without a display. The toolkit's own options
// (-platform, -display ...) pass through to it untouched.
#pragma once

#include <cstdio>
#include <optional>

namespace app {

// Reads the arguments. Returns nothing when the program should start; else
// the exit status after the answer has been written: 0 for --help and
// --version (to `out`), 2 for an option or argument the program does not
// take (a message and the usage to `err`), 1 when `out` cannot be written.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace app
