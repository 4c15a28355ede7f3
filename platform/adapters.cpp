// SPDX-License-Identifier: GPL-3.0-or-later
// The network adapter that stands for this machine.
//
// The first link that is up with a hardware address is often no adapter at
// all: a bridge, docker0, a veth or a tap, each with an address made up at
// random, come and go with containers and virtual machines; a card without
// a cable is up too. A card has a device behind it in sysfs, and its link
// says whether it has carrier; those two decide, and the interface index
// breaks ties as it always did.

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "platform/system.h"

namespace platform {
namespace {

bool hasDevice(const std::string& name) {
    // A name never holds "/": it cannot reach outside the folder.
    struct stat info {};
    return ::stat(("/sys/class/net/" + name + "/device").c_str(), &info) == 0;
}

// Lower ranks first: a physical adapter with carrier, one without, any other.
int rank(const NetworkAdapter& a) {
    if (a.physical) return a.carrier ? 0 : 1;
    return 2;
}

}  // namespace

std::optional<NetworkAdapter> ChooseNetworkAdapter(const std::vector<NetworkAdapter>& adapters) {
    if (adapters.empty()) return std::nullopt;
    return *std::min_element(adapters.begin(), adapters.end(), [](const NetworkAdapter& x, const NetworkAdapter& y) {
        return std::tuple(rank(x), x.index) < std::tuple(rank(y), y.index);
    });
}

std::optional<NetworkAdapter> PreferredNetworkAdapter() {
    ::ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<NetworkAdapter> found;
    for (const ::ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || !a->ifa_name) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        ::sockaddr_ll link{};
        std::memcpy(&link, a->ifa_addr, sizeof link);
        if (link.sll_halen != 6) continue;
        NetworkAdapter adapter;
        std::memcpy(adapter.address.data(), link.sll_addr, adapter.address.size());
        if (std::all_of(adapter.address.begin(), adapter.address.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        adapter.name = a->ifa_name;
        adapter.index = link.sll_ifindex;
        adapter.physical = hasDevice(adapter.name);
        // The kernel's "running": the link is operational, so it has carrier.
        adapter.carrier = (a->ifa_flags & IFF_RUNNING) != 0;
        found.push_back(std::move(adapter));
    }
    ::freeifaddrs(list);
    return ChooseNetworkAdapter(found);
}

}  // namespace platform
