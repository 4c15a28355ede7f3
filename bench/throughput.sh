#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Throughput benchmark, inside a network namespace of its own (nothing leaves
# it): a raw pair of small programs (a sender of 64,000-byte "*" blocks that
# waits for writability, a reader with a 64,000-byte buffer) against Speed
# Check reading from a second copy of the program; the server's CPU time
# while a client reads only 40 MB/s; how long a real click in another tool
# takes to be handled during a full-speed transfer; the program's CPU time
# over a minute idle with its server listening and every tool open. Needs
# root (the namespace, port 19), Xvfb and xdotool.
#   bench/throughput.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/throughput.sh needs root (it makes a network namespace and binds port 19)" >&2
  exit 1
fi
for tool in Xvfb xdotool ip; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/deps.sh test)" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tavrix tavrix_raw_pair tavrix_throughput_bench >/dev/null
bin="$(cd "$build" && pwd)"

ns="tvxbench$$"
server=127.60.0.1
work="$(mktemp -d /tmp/tavrix-bench-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "/etc/netns/$ns" "$work"
}
trap cleanup EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up
mkdir -p "/etc/netns/$ns"
# The program's own name resolves inside, so its server is set up.
printf '127.0.0.1 localhost\n%s %s\n' "$server" "$(hostname)" >"/etc/netns/$ns/hosts"
printf 'hosts: files\n' >"/etc/netns/$ns/nsswitch.conf"
in_ns() { ip netns exec "$ns" env XDG_RUNTIME_DIR="$work" "$@"; }
# In the background; $! is then the program's own process (ip execs it).
bg_ns() { ip netns exec "$ns" env XDG_RUNTIME_DIR="$work" "$@" & pids+=($!); }
cpu_of() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }   # clock ticks
ticks=$(getconf CLK_TCK)

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"

# 1. The raw pair.
bg_ns "$bin/bench/tavrix_raw_pair" send "$server" 5019
raw_pid=$!
sleep 0.5
raw=$(in_ns "$bin/bench/tavrix_raw_pair" read "$server" 5019 10)
echo "raw pair: $raw MB/s"
# What sending at 40 MB/s costs at all: the floor for the server below.
before=$(cpu_of "$raw_pid")
in_ns "$bin/bench/tavrix_raw_pair" read "$server" 5019 10 40 >/dev/null
after=$(cpu_of "$raw_pid")
awk -v b="$before" -v a="$after" -v t="$ticks" \
  'BEGIN { printf "raw sender CPU with a 40 MB/s reader: %.2f s over 10 s = %.1f%% of a core\n", (a-b)/t, 10*(a-b)/t }'

# 2. Speed Check reading from a second copy of the program.
mkdir -p "$work/server" "$work/client"
bg_ns env XDG_CONFIG_HOME="$work/server" QT_QPA_PLATFORM=offscreen "$bin/tavrix"
server_pid=$!
for _ in $(seq 100); do
  in_ns bash -c "exec 3<>/dev/tcp/$server/19" 2>/dev/null && break
  sleep 0.1
done
sleep 0.5
check=$(in_ns env XDG_CONFIG_HOME="$work/client" TAVRIX_BENCH_HOST="$server" QT_QPA_PLATFORM=offscreen \
  "$bin/bench/tavrix_throughput_bench" --gtest_filter='*SpeedCheckRate' --gtest_brief=1 | grep '^speedcheck')
echo "$check"
rate=$(echo "$check" | awk '{ print $2 }')
awk -v r="$rate" -v w="$raw" 'BEGIN { printf "ratio to the raw pair: %.0f%%\n", 100 * r / w }'

# 3. The server copy's CPU while a client reads 40 MB/s.
sleep 0.5
before=$(cpu_of "$server_pid")
slow=$(in_ns "$bin/bench/tavrix_raw_pair" read "$server" 19 10 40)
after=$(cpu_of "$server_pid")
awk -v b="$before" -v a="$after" -v t="$ticks" -v s="$slow" \
  'BEGIN { printf "server CPU with a 40 MB/s reader (%s MB/s read): %.2f s over 10 s = %.1f%% of a core\n", s, (a-b)/t, 10*(a-b)/t }'

# 4. Clicks during a full-speed transfer, on a virtual display of its own (a
# free display number, which Xvfb picks and writes out).
bg_ns Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"
in_ns env DISPLAY="$display" XDG_CONFIG_HOME="$work/client" TAVRIX_BENCH_HOST="$server" TAVRIX_BENCH_TIME_SERVER=127.60.0.2 \
  QT_QPA_PLATFORM=xcb "$bin/bench/tavrix_throughput_bench" --gtest_filter='*ClickLatency' --gtest_brief=1 \
  | grep -E '^(click|  )'

# 5. A minute idle, server listening, every tool open.
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
in_ns env XDG_CONFIG_HOME="$work/client" TAVRIX_BENCH_IDLE=1 QT_QPA_PLATFORM=offscreen \
  "$bin/bench/tavrix_throughput_bench" --gtest_filter='*IdleCpu' --gtest_brief=1 | grep '^idle'
