// SPDX-License-Identifier: GPL-3.0-or-later
// A program that saves a tool's settings as a tool dialog does when it
// closes, over and over, for tests that kill it in the middle of a save.
//
//   tavrix_save_loop once A|B   saves version A or B once
//   tavrix_save_loop loop       saves A, then B, then writes one byte to its
//                               standard output, and goes on saving A and B
//                               until it is killed
//
// The settings folder is $XDG_CONFIG_HOME, as for the program.
#include <unistd.h>

#include <cstring>

#include "shell/settings.h"

namespace {

// Two versions that differ in every key, and in length, so that a file torn
// between them shows.
void save(char version) {
    if (version == 'A')
        shell::SaveSettings("Finger", platform::RECT{10, 20, 460, 320}, "alpha@a.example", "", 0);
    else
        shell::SaveSettings("Finger", platform::RECT{-1234, 5678, 90, 6789}, "a-longer-user@bravo.example.org",
                            "second text", 40009);
}

}  // namespace

int main(int argc, char** argv) {
    shell::BuildSettingsPath();
    if (argc == 3 && std::strcmp(argv[1], "once") == 0) {
        save(argv[2][0]);
        return 0;
    }
    if (argc != 2 || std::strcmp(argv[1], "loop") != 0) return 2;
    save('A');
    save('B');
    if (::write(1, "1", 1) != 1) return 3;
    for (;;) {
        save('A');
        save('B');
    }
}
