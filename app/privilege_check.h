// SPDX-License-Identifier: GPL-3.0-or-later
// The program never holds a privilege: a Qt program that does would let any
// local user load a library of their choosing into it (Qt reads its plug-in
// paths from the environment). What needs one goes through the helper.
#pragma once

namespace app {

// True, after a one-line message on standard error, when the program was
// started setuid, setgid or with capabilities it must not hold; it must then
// end before Qt looks for its plug-ins. Root running a plain copy passes.
bool RefusesPrivilege();

}  // namespace app
