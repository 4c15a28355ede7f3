#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What windows that come and go leave behind: the program's resident size and
# its count of windows and widgets after 1,000 connections to its speed-check
# server (each showing the server window and taking it away) and after 1,000
# opens and closes of its tools by every way a user closes them. Each case
# runs in a network namespace of its own (nothing leaves it), on Qt's
# offscreen platform. Needs root (the namespace, port 19).
#   bench/lifetime.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/lifetime.sh needs root (it makes network namespaces and binds port 19)" >&2
  exit 1
fi
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tavrix_lifetime_bench >/dev/null
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
for case in Connections OpenClose; do
  TAVRIX_BENCH=1 QT_QPA_PLATFORM=offscreen "$build/bench/tavrix_lifetime_bench" \
    --gtest_filter="LifetimeBench.$case" --gtest_brief=1 | grep -v '^\[' || true
done
