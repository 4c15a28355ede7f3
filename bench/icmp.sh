#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ICMP benchmark: over a network of namespaces (client, two routers, a host
# behind a link that a TUN relay delays by 20 ms), compares the mean
# round-trip time Ping reports with what iputils ping reports, over IPv4 and
# over IPv6 (against `ping -6`), on each of Ping's three ways (datagram
# socket, raw socket, the privileged helper),
# times full traces to the host three hops away, and measures the helper's
# CPU time per probe. Needs root; sends nothing outside the namespaces it
# makes.
#   bench/icmp.sh [BUILD_DIR]     (default build/default)
# TAVRIX_BENCH_COUNT (requests per run, default 40) and TAVRIX_BENCH_DELAY_MS
# (default 20) change the set-up.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/icmp.sh needs root (it builds network namespaces)" >&2
  exit 1
fi
command -v ping >/dev/null || { echo "needs iputils ping (Debian package iputils-ping)" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tavrix_icmp_bench tavrix_tun_relay tavrix-probe >/dev/null
TAVRIX_BENCH=1 QT_QPA_PLATFORM=offscreen "$build/bench/tavrix_icmp_bench" --gtest_brief=1 2>&1 \
  | grep -E '^(link|datagram|raw|helper|trace|  )|Failure|FAILED|error' || true
