#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (clang, libFuzzer, Address- and
# UndefinedBehaviorSanitizer) and runs each on a copy of its seeds, so the
# tree is never changed. Fails when any target finds something; what it found
# is kept in build/fuzz/findings/.
#   scripts/fuzz.sh                 every target for 30 seconds
#   scripts/fuzz.sh 600             every target for 600 seconds
#   scripts/fuzz.sh 600 pop3 ...    only the targets named
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift $(( $# > 0 ? 1 : 0 ))
scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

findings="$PWD/build/fuzz/findings"
mkdir -p "$findings"
work=$(mktemp -d -t tavrix-fuzz.XXXXXX)
# The targets' own scratch files (the settings target saves a file at every
# input), in memory where the system offers it.
scratch=$(mktemp -d -p /dev/shm tavrix-fuzz.XXXXXX 2>/dev/null || mktemp -d -t tavrix-fuzz.XXXXXX)
trap 'rm -rf "$work" "$scratch"' EXIT
export TMPDIR="$scratch"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

failed=()
for t in "${targets[@]}"; do
  program="build/fuzz/fuzz/fuzz_$t"
  if [ ! -x "$program" ] || [ ! -d "fuzz/corpus/$t" ]; then
    echo "fuzz: no target $t (a program and its seeds in fuzz/corpus/$t)" >&2
    failed+=("$t")
    continue
  fi
  cp -r "fuzz/corpus/$t" "$work/$t"
  leaks=1
  # Qt's font look-up keeps what it finds (in fontconfig) for the life of the
  # process, so nearly every input of the reply fields, and their end, looks
  # like a leak; checking each input would also take most of the run.
  [ "$t" = replies ] && leaks=0
  echo "fuzz: $t for ${seconds}s"
  if ASAN_OPTIONS="detect_leaks=$leaks" "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 \
       -artifact_prefix="$findings/$t-" "$work/$t" >"$work/$t.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$work/$t.log" || true
  else
    tail -n 60 "$work/$t.log" >&2
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "fuzz: no findings in ${#targets[@]} targets"
