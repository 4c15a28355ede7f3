// Internals shared by the platform's socket sources only.
#pragma once

namespace platform::detail {

// True between a successful start-up and its last clean-up.
bool socketsStarted();
// Closes every socket the process still holds; called by the last clean-up,
// so that a socket a closed window left open does not outlive its users.
void closeAllSockets();

}  // namespace platform::detail
