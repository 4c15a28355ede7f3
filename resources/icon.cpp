// SPDX-License-Identifier: GPL-3.0-or-later
// Icon 105: the program icon, 32 x 32 in 16 colours (drawn by scripts/make_icon.py).
#include "resources/module.h"

namespace resources {

const char* const kIcon105[] = {
    "32 32 7 1",
    ". c None",
    "B c #0000FF",
    "C c #00FFFF",
    "R c #FF0000",
    "Y c #FFFF00",
    "b c #000080",
    "k c #000000",
    "................................",
    "................................",
    "................................",
    "................................",
    "..........kkkkkkkkkk............",
    "........kkkCBBCCBBCkkk..........",
    ".......kkBCBBBCCBBBCBkk.........",
    "......kkBCBBBBCCBBBBCBkk........",
    ".....kkBCCBBBBCCBBBBCCBkk.......",
    "....kkBBCBBBBBCCBBBBBCBBkk......",
    "....kBBBCBBBBBCCBBBBBCBBbk......",
    "...kkBBCCBBBBBCCBBBBBCCbbkk.....",
    "...kBBBCBBBBBBCCBBBBBBCbbbk.....",
    "...kBBBCBBBBBBCCBBBBBbCbbbk.....",
    "...kBBBCBBBBBBCCBBBBbbCbbbk.....",
    "...kBBBCBBBBBBCCBBBbbbCbbbk.....",
    "...kBBBCBBBBBBCCBBbbbbCbbbk.....",
    "...kBBBCBBBBBBCCBbbbbbCbbbk..RR.",
    "...kBBBCBBBBBBCCbbbbbbCbbbk.RRR.",
    "...kBBBCBBBBBBCCbbbbbbCbbbk.YR..",
    "...kkBBCCBBBBBCCbbbbbCCbbkkYY...",
    "....kBBBCBBBBbCCbbbbbCbbbkYY....",
    "....kkBBCBBBbbCCbbbbbCbbkYY.....",
    ".....kkBCCBbbbCCbbbbCCbkYY......",
    "......kkBCbbbbCCbbbbCbkYY.......",
    ".......kkbCbbbCCbbbCbkYY........",
    "........kkkCbbCCbbCkkYY.........",
    "..........kkkkkkkkkk.Y..........",
    "................................",
    "................................",
    "................................",
    "................................",
};

const std::size_t kIcon105Lines = sizeof(kIcon105) / sizeof(kIcon105[0]);

}  // namespace resources
