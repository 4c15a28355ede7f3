// SPDX-License-Identifier: GPL-3.0-or-later
// The echo service reading what an ICMP socket received: a raw socket's IP
// packets, a datagram socket's ICMP messages with their sender and control
// messages, and the records of a datagram socket's error queue, of ICMP and
// of ICMPv6 sockets alike. Whatever the
// bytes, an answer is matched only to its own request, and the echoed data it
// points to lies inside the message; an IPv6 reply comes from the address
// asked.
#include <fuzzer/FuzzedDataProvider.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/detail/icmp_wire.h"

namespace {

using platform::detail::EchoAnswer;
using platform::detail::EchoRequest;

// The control messages a socket may hand over, and one of any kind.
struct Kind {
    int level;
    int type;
};
constexpr Kind kKinds[] = {
    {SOL_SOCKET, SCM_TIMESTAMPNS}, {IPPROTO_IP, IP_TTL},           {IPPROTO_IP, IP_RECVERR},
    {SOL_SOCKET, SCM_RIGHTS},      {IPPROTO_IPV6, IPV6_HOPLIMIT}, {IPPROTO_IPV6, IPV6_RECVERR}};

// Control messages laid out as the kernel lays them, mostly with the length
// of the data each carries, in a buffer of exactly their size: a record read
// as longer than it is runs past the buffer.
std::unique_ptr<std::uint8_t[]> controlMessages(FuzzedDataProvider& in, std::size_t& size) {
    struct Message {
        Kind kind;
        std::vector<std::uint8_t> data;
        std::size_t claimed;  // the length its header gives
    };
    std::vector<Message> messages(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    size = 0;
    for (Message& m : messages) {
        m.kind = in.ConsumeBool() ? kKinds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKinds) - 1)]
                                  : Kind{in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
        m.data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
        // Mostly the truth; now and then a header that claims more or less.
        m.claimed = in.ConsumeIntegralInRange<int>(0, 7) ? CMSG_LEN(m.data.size())
                                                          : in.ConsumeIntegralInRange<std::size_t>(0, 256);
        size += CMSG_SPACE(m.data.size());
    }
    if (size == 0) return nullptr;
    // operator new's alignment serves cmsghdr.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]());
    std::size_t at = 0;
    for (const Message& m : messages) {
        cmsghdr header{};
        header.cmsg_len = m.claimed;
        header.cmsg_level = m.kind.level;
        header.cmsg_type = m.kind.type;
        std::memcpy(buffer.get() + at, &header, sizeof header);
        if (!m.data.empty()) std::memcpy(CMSG_DATA(reinterpret_cast<cmsghdr*>(buffer.get() + at)), m.data.data(), m.data.size());
        at += CMSG_SPACE(m.data.size());
    }
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Raw, datagram, error queue; then the same over ICMPv6.
    const int mode = in.ConsumeIntegralInRange<int>(0, 5);
    const bool v6 = mode >= 3;
    EchoRequest request;
    request.v6 = v6;
    request.destination = in.ConsumeIntegral<std::uint32_t>();
    request.id = in.ConsumeIntegral<std::uint16_t>();
    request.sequence = in.ConsumeIntegral<std::uint16_t>();
    // Mostly one of two addresses, so that quoted and answering addresses
    // often are the one asked.
    request.destination6[15] = in.ConsumeIntegralInRange<std::uint8_t>(1, 2);
    request.destination6[0] = 0xfd;

    sockaddr_in name{};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = in.ConsumeBool() ? request.destination : in.ConsumeIntegral<std::uint32_t>();
    sockaddr_in6 name6{};
    name6.sin6_family = in.ConsumeIntegralInRange<int>(0, 7) ? AF_INET6 : AF_INET;
    std::memcpy(&name6.sin6_addr, request.destination6.data(), 16);
    name6.sin6_addr.s6_addr[15] = in.ConsumeIntegralInRange<std::uint8_t>(1, 2);
    msghdr msg{};
    if (in.ConsumeBool()) {
        msg.msg_name = v6 ? static_cast<void*>(&name6) : static_cast<void*>(&name);
        msg.msg_namelen = v6 ? in.ConsumeIntegralInRange<socklen_t>(0, sizeof name6) : sizeof name;
    }
    std::size_t controlSize = 0;
    const std::unique_ptr<std::uint8_t[]> control = controlMessages(in, controlSize);
    msg.msg_control = control.get();
    msg.msg_controllen = controlSize;
    timespec readAt{};
    readAt.tv_sec = in.ConsumeIntegralInRange<time_t>(0, 1L << 40);
    readAt.tv_nsec = in.ConsumeIntegralInRange<long>(0, 999'999'999);

    // The message itself, in a buffer of exactly its size.
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    const std::unique_ptr<std::uint8_t[]> packet(new std::uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(packet.get(), bytes.data(), bytes.size());

    EchoAnswer answer;
    switch (mode) {
    case 0:
    case 1: answer = platform::detail::ParseEchoAnswer(mode == 0, packet.get(), bytes.size(), msg, request); break;
    case 2: answer = platform::detail::ParseEchoReport(packet.get(), bytes.size(), msg, request); break;
    case 3:
    case 4: answer = platform::detail::ParseEchoAnswer6(mode == 3, packet.get(), bytes.size(), msg, request); break;
    default: answer = platform::detail::ParseEchoReport6(packet.get(), bytes.size(), msg, request); break;
    }
    if (v6 && answer.matched && answer.isReply && answer.from6 != request.destination6) std::abort();
    if (answer.matched && answer.isReply) {
        if (answer.status != platform::IP_SUCCESS || answer.data < packet.get() ||
            answer.data + answer.dataSize > packet.get() + bytes.size())
            std::abort();
    } else if (answer.matched) {
        if (answer.status == platform::IP_SUCCESS || answer.dataSize != 0) std::abort();
    }
    (void)platform::detail::WaitedSince(msg, readAt);
    return 0;
}
