// SPDX-License-Identifier: GPL-3.0-or-later
// How the echo service reads what an ICMP socket received, fed messages that
// no kernel of ours would send: each case comes from a fuzz finding
// (fuzz/icmp_reply.cpp).
#include <gtest/gtest.h>

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/detail/icmp_wire.h"

using namespace platform::detail;

namespace {

// Control messages as the kernel lays them out, in a buffer of exactly
// their size; each carries `data` and says so in its length.
struct Control {
    struct Message {
        int level;
        int type;
        std::vector<std::uint8_t> data;
    };
    explicit Control(const std::vector<Message>& messages) {
        std::size_t size = 0;
        for (const Message& m : messages) size += CMSG_SPACE(m.data.size());
        bytes.assign(size / sizeof(cmsghdr) + 1, cmsghdr{});
        auto* at = reinterpret_cast<std::uint8_t*>(bytes.data());
        for (const Message& m : messages) {
            auto* header = reinterpret_cast<cmsghdr*>(at);
            header->cmsg_len = CMSG_LEN(m.data.size());
            header->cmsg_level = m.level;
            header->cmsg_type = m.type;
            std::memcpy(CMSG_DATA(header), m.data.data(), m.data.size());
            at += CMSG_SPACE(m.data.size());
        }
        msg.msg_control = bytes.data();
        msg.msg_controllen = size;
    }
    std::vector<cmsghdr> bytes;
    msghdr msg{};
};

template <class T>
std::vector<std::uint8_t> BytesOf(const T& value, std::size_t keep = sizeof(T)) {
    std::vector<std::uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    out.resize(keep);
    return out;
}

}  // namespace

// A receive stamp cut short of a whole time is no stamp: the bytes after it
// (here the next message's header) are not taken for its nanoseconds.
TEST(EchoReading, AStampShorterThanATimeIsNoStamp) {
    const timespec stamp{1000, 0};
    Control control({{SOL_SOCKET, SCM_TIMESTAMPNS, BytesOf(stamp, sizeof stamp.tv_sec)},
                     {IPPROTO_IP, IP_TTL, BytesOf(64)}});
    EXPECT_EQ(WaitedSince(control.msg, timespec{1000, 1'000'000}), EchoClock::duration::zero());

    Control whole({{SOL_SOCKET, SCM_TIMESTAMPNS, BytesOf(stamp)}});
    EXPECT_EQ(WaitedSince(whole.msg, timespec{1000, 1'000'000}), std::chrono::milliseconds(1));
}

// An error-queue record must hold the whole extended error and the address
// of the router that reported: one cut shorter is no report, never read past
// its end.
TEST(EchoReading, AnErrorRecordCutShortIsNoReport) {
    const EchoRequest request{0x0100007F, 0, 7};
    const std::uint8_t quoted[8] = {8, 0, 0, 0, 0, 0, 0, 7};  // our echo request, sequence 7
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = request.destination;

    struct Record {
        sock_extended_err error;
        sockaddr_in offender;
    } record{};
    record.error.ee_origin = SO_EE_ORIGIN_ICMP;
    record.error.ee_type = 11;  // time exceeded in transit
    record.offender.sin_family = AF_INET;
    record.offender.sin_addr.s_addr = 0x0202A8C0;  // 192.168.2.2

    struct Case {
        const char* what;
        std::size_t kept;
        bool report;
    };
    for (const Case& c : {Case{"whole", sizeof record, true}, Case{"without the router", sizeof record.error, false},
                          Case{"half an error", 8, false}}) {
        SCOPED_TRACE(c.what);
        Control control({{IPPROTO_IP, IP_RECVERR, BytesOf(record, c.kept)}, {IPPROTO_IP, IP_TTL, BytesOf(0x0202A8C0)}});
        control.msg.msg_name = &target;
        control.msg.msg_namelen = sizeof target;
        const EchoAnswer answer = ParseEchoReport(quoted, sizeof quoted, control.msg, request);
        EXPECT_EQ(answer.matched, c.report);
        if (c.report) {
            EXPECT_EQ(answer.status, platform::IP_TTL_EXPIRED_TRANSIT);
            EXPECT_EQ(answer.from, record.offender.sin_addr.s_addr);
        }
    }
}

// A stamp far from the moment of reading (a wall clock set meanwhile, or no
// time at all) gives a wait between none and a day, never an overflow.
TEST(EchoReading, AStampFarFromTheReadGivesAWaitWithinADay) {
    struct Case {
        const char* what;
        timespec stamp;
        timespec readAt;
        EchoClock::duration wait;
    };
    const timespec read{1'000'000, 5'000'000};
    for (const Case& c : {Case{"a millisecond", {1'000'000, 4'000'000}, read, std::chrono::milliseconds(1)},
                          Case{"ages ago", {0, 0}, {1L << 40, 0}, std::chrono::hours(24)},
                          Case{"before time", {INT64_MIN, 0}, read, std::chrono::hours(24)},
                          Case{"in the future", {1'000'010, 0}, read, EchoClock::duration::zero()},
                          Case{"at the end of time", {INT64_MAX, 999'999'999}, read, EchoClock::duration::zero()},
                          Case{"nanoseconds out of range", {1'000'000, INT64_MIN}, read, std::chrono::milliseconds(5)}}) {
        SCOPED_TRACE(c.what);
        Control control({{SOL_SOCKET, SCM_TIMESTAMPNS, BytesOf(c.stamp)}});
        EXPECT_EQ(WaitedSince(control.msg, c.readAt), c.wait);
    }
}

// A datagram socket's reply takes its TTL from a control message only when
// that holds a whole number.
TEST(EchoReading, ATtlCutShortOfANumberIsNoTtl) {
    const EchoRequest request{0x0100007F, 0, 9};
    const std::uint8_t reply[10] = {0, 0, 0, 0, 0, 0, 0, 9, 'h', 'i'};  // echo reply, sequence 9
    for (const std::size_t kept : {sizeof(int), std::size_t{1}}) {
        SCOPED_TRACE(kept);
        Control control({{IPPROTO_IP, IP_TTL, BytesOf(64, kept)}});
        const EchoAnswer answer = ParseEchoAnswer(false, reply, sizeof reply, control.msg, request);
        ASSERT_TRUE(answer.matched && answer.isReply);
        EXPECT_EQ(answer.ttl, kept == sizeof(int) ? 64 : 0);
        EXPECT_EQ(answer.dataSize, 2u);
    }
}
