// SPDX-License-Identifier: GPL-3.0-or-later
// The IPv6 echo's entry point: checks what only the caller can get wrong and
// hands the destination's bytes to the socket side.

#include <array>
#include <cstring>

#include "platform/detail/icmp_service.h"
#include "platform/icmp.h"
#include "platform/sockets.h"

namespace platform {

DWORD Icmp6SendEcho2(HANDLE handle, HANDLE event, void* apcRoutine, void* apcContext, const sockaddr_in6* /*source*/,
                     const sockaddr_in6* destination, void* requestData, WORD requestSize,
                     IP_OPTION_INFORMATION* options, void* replyBuffer, DWORD replySize, DWORD timeout) {
    if (!replyBuffer || replySize < sizeof(ICMPV6_ECHO_REPLY)) return 0;
    if (event || apcRoutine || apcContext || !destination || destination->sin6_family != AF_INET6) {
        auto* reply = static_cast<ICMPV6_ECHO_REPLY*>(replyBuffer);
        *reply = ICMPV6_ECHO_REPLY{};
        reply->Status = IP_BAD_REQ;
        return 0;
    }
    std::array<std::uint8_t, 16> to{};
    std::memcpy(to.data(), destination->sin6_addr.s6_addr, 16);
    return detail::SendEcho6(handle, to, requestData, requestSize, options, replyBuffer, replySize, timeout);
}

}  // namespace platform
