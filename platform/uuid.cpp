// SPDX-License-Identifier: GPL-3.0-or-later
// Time-based UUIDs, whose node is the hardware address of a network adapter.
//
// A UUID generated on Linux (libuuid, /proc/sys/kernel/random/uuid) is random,
// so its last six bytes say nothing about the machine. Callers that read an
// adapter's address from the node need the time-based kind, whose node is
// that address; we build it here from the adapter that stands for the
// machine (adapters.cpp).

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>

#include "platform/system.h"

namespace platform {
namespace {

using Node = std::array<std::uint8_t, 6>;

struct Generator {
    std::mutex mutex;
    std::uint64_t lastTime = 0;
    std::uint16_t clockSequence = 0;
    std::mt19937_64 random{std::random_device{}()};
    Generator() { clockSequence = static_cast<std::uint16_t>(random() & 0x3FFF); }
};

Generator& uuidGenerator() {
    static auto* g = new Generator;
    return *g;
}

// 100-nanosecond intervals since the start of the Gregorian calendar
// (1582-10-15), the clock of a time-based UUID.
std::uint64_t uuidTime() {
    using namespace std::chrono;
    constexpr std::uint64_t kGregorianToUnix = 0x01B2'1DD2'1381'4000;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return kGregorianToUnix + static_cast<std::uint64_t>(since1970);
}

}  // namespace

RPC_STATUS UuidCreate(UUID* uuid) {
    if (!uuid) return RPC_S_OK;
    const std::optional<NetworkAdapter> adapter = PreferredNetworkAdapter();
    Generator& g = uuidGenerator();
    std::lock_guard lock(g.mutex);
    // Two UUIDs within one clock tick, or a clock set back, must still differ.
    std::uint64_t time = uuidTime();
    if (time <= g.lastTime) time = g.lastTime + 1;
    g.lastTime = time;
    Node node{};
    if (adapter) {
        node = adapter->address;
    } else {
        const std::uint64_t r = g.random();
        for (std::size_t i = 0; i < node.size(); ++i) node[i] = static_cast<std::uint8_t>(r >> (8 * i));
        node[0] |= 0x01;
    }
    uuid->Data1 = static_cast<std::uint32_t>(time);
    uuid->Data2 = static_cast<std::uint16_t>(time >> 32);
    uuid->Data3 = static_cast<std::uint16_t>(((time >> 48) & 0x0FFF) | 0x1000);
    uuid->Data4[0] = static_cast<std::uint8_t>(((g.clockSequence >> 8) & 0x3F) | 0x80);
    uuid->Data4[1] = static_cast<std::uint8_t>(g.clockSequence);
    std::memcpy(&uuid->Data4[2], node.data(), node.size());
    return adapter ? RPC_S_OK : RPC_S_UUID_LOCAL_ONLY;
}

}  // namespace platform
