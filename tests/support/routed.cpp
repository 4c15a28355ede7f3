// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/routed.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

extern char** environ;

namespace tavrix_test {

namespace {

struct Peers {
    std::string r1, r2, host;
    pid_t relay = -1;
};

std::string inNs(const std::string& ns, const std::string& command) {
    return "ip netns exec " + ns + " sh -c '" + command + "' >/dev/null";
}

// Starts the relay and waits (with a deadline) until both devices exist.
pid_t startRelay(const Peers& p, const RoutedOptions& o) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string there = std::to_string(o.delayThereMs * 1000), back = std::to_string(o.delayBackMs * 1000);
    const std::string r2 = p.r2, host = p.host, r2dev = "r2h", hostDev = "h0";
    std::string program = TAVRIX_TUN_RELAY;
    char* args[] = {program.data(), const_cast<char*>(r2.c_str()), const_cast<char*>(r2dev.c_str()),
                    const_cast<char*>(host.c_str()), const_cast<char*>(hostDev.c_str()),
                    const_cast<char*>(there.c_str()), const_cast<char*>(back.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return -1;
    }
    pollfd fd{out[0], POLLIN, 0};
    char ready[8] = {};
    const bool ok = ::poll(&fd, 1, 10'000) == 1 && ::read(out[0], ready, 5) == 5 && std::string(ready) == "ready";
    ::close(out[0]);
    if (!ok) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void build(const std::string& client, const RoutedOptions& o, Peers& p) {
    p.r1 = client + "r1";
    p.r2 = client + "r2";
    p.host = client + "h";
    for (const std::string* ns : {&p.r1, &p.r2, &p.host}) {
        ASSERT_EQ(0, Sh("ip netns add " + *ns)) << *ns;
        ASSERT_EQ(0, Sh("ip -n " + *ns + " link set lo up"));
        ASSERT_EQ(0, Sh(inNs(*ns, "sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 "
                                  "net.ipv6.conf.all.forwarding=1 net.ipv6.icmp.ratelimit=0")));
    }
    ASSERT_EQ(0, Sh("ip -n " + client + " link add c0 type veth peer name r1c netns " + p.r1));
    ASSERT_EQ(0, Sh("ip -n " + p.r1 + " link add r1n type veth peer name r2p netns " + p.r2));
    if (o.delayThereMs || o.delayBackMs) {
        p.relay = startRelay(p, o);
        ASSERT_GT(p.relay, 0) << "the TUN relay did not start";
    } else {
        ASSERT_EQ(0, Sh("ip -n " + p.r2 + " link add r2h type veth peer name h0 netns " + p.host));
    }
    const std::string commands[][2] = {
        {client, "ip addr add 10.31.1.2/24 dev c0 && ip link set c0 up && ip route add default via 10.31.1.1"},
        {p.r1, "ip addr add 10.31.1.1/24 dev r1c && ip addr add 10.31.2.1/24 dev r1n && ip link set r1c up && "
               "ip link set r1n up && ip route add 10.31.3.0/24 via 10.31.2.2"},
        {p.r2, "ip addr add 10.31.2.2/24 dev r2p && ip addr add 10.31.3.1/24 dev r2h && ip link set r2p up && "
               "ip link set r2h up && ip route add default via 10.31.2.1"},
        {p.host, "ip addr add 10.31.3.2/24 dev h0 && ip link set h0 up && ip route add default via 10.31.3.1"},
    };
    for (const auto& [ns, command] : commands) ASSERT_EQ(0, Sh(inNs(ns, command))) << command;
    // IPv6 beside it. Addresses skip duplicate address detection, so that
    // they are usable at once rather than after a second or two.
    const std::string commands6[][2] = {
        {client, "ip -6 addr add fd31:1::2/64 dev c0 nodad && ip -6 route add default via fd31:1::1"},
        {p.r1, "ip -6 addr add fd31:1::1/64 dev r1c nodad && ip -6 addr add fd31:2::1/64 dev r1n nodad && "
               "ip -6 route add fd31:3::/64 via fd31:2::2"},
        {p.r2, "ip -6 addr add fd31:2::2/64 dev r2p nodad && ip -6 addr add fd31:3::1/64 dev r2h nodad && "
               "ip -6 route add default via fd31:2::1"},
        {p.host, "ip -6 addr add fd31:3::2/64 dev h0 nodad && ip -6 route add default via fd31:3::1"},
    };
    for (const auto& [ns, command] : commands6) ASSERT_EQ(0, Sh(inNs(ns, command))) << command;
    if (o.pingGroupOpen) {
        ASSERT_EQ(0, Sh(inNs(client, "sysctl -qw net.ipv4.ping_group_range=\"0 2147483647\"")));
    }
    for (const std::string& c : o.r1) ASSERT_EQ(0, Sh(inNs(p.r1, c))) << c;
    for (const std::string& c : o.r2) ASSERT_EQ(0, Sh(inNs(p.r2, c))) << c;
}

void remove(Peers& p) {
    if (p.relay > 0) {
        ::kill(p.relay, SIGKILL);
        ::waitpid(p.relay, nullptr, 0);
        p.relay = -1;
    }
    for (const std::string* ns : {&p.r1, &p.r2, &p.host}) {
        if (ns->empty()) continue;
        Sh("ip netns pids " + *ns + " 2>/dev/null | xargs -r kill -9 2>/dev/null");
        Sh("ip netns del " + *ns + " 2>/dev/null");
    }
}

}  // namespace

NamespaceSetup RoutedSpec(const RoutedOptions& options) {
    NamespaceSetup net;
    net.hosts = "127.0.0.1 localhost\n" + options.extraHosts + kR1Address + " " + kR1Name + "\n" + kR2Address + " " +
                 kR2Name + "\n" + kFarHost + " " + kFarHostName + "\n" + kR1Address6 + " " + kR1Name6 + "\n" +
                 kR2Address6 + " " + kR2Name6 + "\n" + kFarHost6 + " " + kFarHostName6 + "\n";
    auto peers = std::make_shared<Peers>();
    net.setUp = [options, peers](const std::string& client) { build(client, options, *peers); };
    net.tearDown = [peers](const std::string&) { remove(*peers); };
    return net;
}

std::vector<std::string> SilentRouter() {
    return {"nft add table inet silent",
            "nft add chain inet silent out \"{ type filter hook output priority 0; }\"",
            "nft add rule inet silent out icmp type time-exceeded drop",
            "nft add rule inet silent out icmpv6 type time-exceeded drop"};
}

std::string RouteOfType(const std::string& type, const std::string& to) { return "ip route add " + type + " " + to; }

}  // namespace tavrix_test
