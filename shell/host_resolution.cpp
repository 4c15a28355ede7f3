// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/host_resolution.h"

#include "platform/sockets.h"
#include "shell/addresses.h"

namespace shell {

using namespace platform;

std::optional<std::uint32_t> ResolveHost(const char* host) {
    const std::uint32_t address = inet_addr(host);
    if (address != INADDR_NONE) return address;
    return FirstAddress(gethostbyname(host));
}

}  // namespace shell
