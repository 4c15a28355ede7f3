#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a click costs while a name lookup waits: inside a network namespace of
# its own, whose name server (a server of the benchmark's, on 127.62.0.53)
# hears every question and holds its answer back, real clicks (xdotool, on a
# virtual display) on the main window's buttons are timed until the tool they
# open is there, while the main window looks its own name up and while
# Network Time looks its server up. Needs root (the namespace, port 53),
# Xvfb and xdotool.
#   bench/lookup.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/lookup.sh needs root (it makes a network namespace and serves port 53)" >&2
  exit 1
fi
for tool in Xvfb xdotool ip; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/deps.sh test)" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tavrix_lookup_bench >/dev/null
bin="$(cd "$build" && pwd)"

ns="tvxlookup$$"
resolver=127.62.0.53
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
# The program's own name is known only to the name server, which holds it.
printf '127.0.0.1 localhost\n' >"/etc/netns/$ns/hosts"
printf 'hosts: files dns\n' >"/etc/netns/$ns/nsswitch.conf"
printf 'nameserver %s\noptions timeout:30 attempts:1\n' "$resolver" >"/etc/netns/$ns/resolv.conf"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
ip netns exec "$ns" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"
ip netns exec "$ns" env DISPLAY="$display" XDG_CONFIG_HOME="$work" XDG_RUNTIME_DIR="$work" \
  TAVRIX_BENCH_RESOLVER="$resolver" QT_QPA_PLATFORM=xcb \
  "$bin/bench/tavrix_lookup_bench" --gtest_brief=1 2>&1 | grep -E '^(click|  )|Failure|FAILED' || true
