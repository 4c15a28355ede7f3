// SPDX-License-Identifier: GPL-3.0-or-later
// The address with which this machine reaches its network.
//
// A stock Debian names the machine 127.0.1.1 in /etc/hosts, and a machine
// whose name is known nowhere has no address by name at all; yet it has one
// on its network. The kernel knows it: the default route names its preferred
// source, or else the kernel picks one for the way to the gateway, which a
// datagram socket connected towards the gateway shows (connecting one sends
// nothing).

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "platform/posix_names.h"
#include "platform/sockets.h"

namespace platform {
namespace {

struct DefaultRoute {
    std::uint32_t source = 0;   // network order; the route's preferred source, 0 when it names none
    std::uint32_t gateway = 0;  // 0 for a route straight onto the link
    unsigned device = 0;        // interface index, 0 when unknown
};

// The default route of the main table with the lowest metric, as the
// kernel's routing netlink lists it (its preferred source is nowhere else).
std::optional<DefaultRoute> defaultRoute() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return std::nullopt;
    struct {
        ::nlmsghdr header;
        ::rtmsg route;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    std::optional<DefaultRoute> best;
    std::uint32_t bestMetric = UINT32_MAX;
    if (::send(fd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
        ::close(fd);
        return std::nullopt;
    }
    alignas(::nlmsghdr) char buffer[32768];
    for (bool done = false; !done;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        auto length = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<::nlmsghdr*>(buffer); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_type != RTM_NEWROUTE) continue;
            const auto* r = static_cast<const ::rtmsg*>(NLMSG_DATA(h));
            if (r->rtm_family != AF_INET || r->rtm_dst_len != 0 || r->rtm_type != RTN_UNICAST) continue;
            DefaultRoute route;
            std::uint32_t table = r->rtm_table, metric = 0;
            int attributes = static_cast<int>(RTM_PAYLOAD(h));
            for (auto* a = RTM_RTA(r); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
                const auto value = [&](auto& field) {
                    if (RTA_PAYLOAD(a) >= sizeof field) std::memcpy(&field, RTA_DATA(a), sizeof field);
                };
                switch (a->rta_type) {
                case RTA_PREFSRC: value(route.source); break;
                case RTA_GATEWAY: value(route.gateway); break;
                case RTA_OIF: value(route.device); break;
                case RTA_PRIORITY: value(metric); break;
                case RTA_TABLE: value(table); break;
                default: break;
                }
            }
            if (table != RT_TABLE_MAIN || (best && metric >= bestMetric)) continue;
            best = route;
            bestMetric = metric;
        }
    }
    ::close(fd);
    return best;
}

bool usable(std::uint32_t address) {
    const std::uint32_t host = ::ntohl(address);
    return host != 0 && (host >> 24) != 127;
}

// The source address the kernel would give a datagram to `gateway`.
std::uint32_t sourceTowards(std::uint32_t gateway) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    ::sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = ::htons(9);  // any port: nothing is sent
    to.sin_addr.s_addr = gateway;
    ::sockaddr_in local{};
    socklen_t length = sizeof local;
    const bool found = ::connect(fd, reinterpret_cast<const ::sockaddr*>(&to), sizeof to) == 0 &&
                       ::getsockname(fd, reinterpret_cast<::sockaddr*>(&local), &length) == 0;
    ::close(fd);
    return found ? local.sin_addr.s_addr : 0;
}

// The first address of the interface with the lowest index that is up, is
// not loopback and has a usable IPv4 address; only `device`'s when given.
std::uint32_t firstInterfaceAddress(const std::string& device) {
    ::ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    std::uint32_t found = 0;
    unsigned foundIndex = UINT_MAX;
    for (const ::ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (!device.empty() && device != a->ifa_name) continue;
        ::sockaddr_in address{};
        std::memcpy(&address, a->ifa_addr, sizeof address);
        if (!usable(address.sin_addr.s_addr)) continue;
        const unsigned index = ::if_nametoindex(a->ifa_name);
        // An interface's first address in the list is its primary one.
        if (index < foundIndex) {
            found = address.sin_addr.s_addr;
            foundIndex = index;
        }
    }
    ::freeifaddrs(list);
    return found;
}

// How fit an IPv6 address is to stand for the machine: 2 for a global
// unicast one (2000::/3), 1 for any other of the network (unique local,
// site), 0 for none that is (link-local, loopback, multicast, mapped,
// unspecified).
int rank6(const unsigned char* a) {
    static constexpr unsigned char kZeros[10] = {};
    if ((a[0] & 0xE0) == 0x20) return 2;
    if (a[0] == 0xFF || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80)) return 0;
    if (std::memcmp(a, kZeros, sizeof kZeros) == 0) return 0;  // ::, ::1, mapped, compatible
    return 1;
}

}  // namespace

bool GetNetworkAddress6(in6_addr& out) {
    ::ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    int bestRank = 0;
    unsigned bestIndex = UINT_MAX;
    for (const ::ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != detail::kSystemInet6 || !a->ifa_name) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        ::sockaddr_in6 address{};
        std::memcpy(&address, a->ifa_addr, sizeof address);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&address.sin6_addr);
        const int rank = rank6(bytes);
        const unsigned index = ::if_nametoindex(a->ifa_name);
        if (rank > bestRank || (rank == bestRank && rank > 0 && index < bestIndex)) {
            std::memcpy(out.s6_addr, bytes, 16);
            bestRank = rank;
            bestIndex = index;
        }
    }
    ::freeifaddrs(list);
    return bestRank > 0;
}

std::uint32_t GetNetworkAddress() {
    if (const std::optional<DefaultRoute> route = defaultRoute()) {
        std::uint32_t source = route->source;
        if (!usable(source) && route->gateway) source = sourceTowards(route->gateway);
        char device[IF_NAMESIZE] = {};
        if (!usable(source) && route->device && ::if_indextoname(route->device, device))
            source = firstInterfaceAddress(device);
        if (usable(source)) return source;
    }
    return firstInterfaceAddress("");
}

}  // namespace platform
