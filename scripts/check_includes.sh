#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every dependency between the program's folders points down, never up and
# never sideways between tools:
#   probe <- platform <- resources <- shell <- tools <- app
# where the tools are lookup, icmp, clients, ports, throughput and sysinfo,
# each on its own. probe/ (the privileged helper) stands alone: it includes
# only itself and no Qt. tests/, bench/ and fuzz/ may include anything.
# Prints each include that breaks the rule and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The level of a folder of the program; empty for anything else.
level() {
  case "$1" in
    probe) echo 0 ;;
    platform) echo 1 ;;
    resources) echo 2 ;;
    shell) echo 3 ;;
    lookup | icmp | clients | ports | throughput | sysinfo) echo 4 ;;
    app) echo 5 ;;
  esac
}

bad=0
for folder in probe platform resources shell lookup icmp clients ports throughput sysinfo app; do
  own=$(level "$folder")
  while IFS=: read -r file line target; do
    [[ -n "$file" ]] || continue
    other=${target%%/*}
    theirs=$(level "$other")
    # A name without a folder, or one outside the program's folders, is the
    # file's own neighbour or a build-time header: not this rule's business.
    [[ "$target" == */* && -n "$theirs" ]] || continue
    [[ "$other" == "$folder" ]] && continue
    if ((theirs >= own)) || [[ "$folder" == probe ]]; then
      echo "$file:$line: $folder/ includes $target from $other/" >&2
      bad=1
    fi
  done < <(grep -rnoE '^#[[:space:]]*include[[:space:]]+"[^"]+"' "$folder" --include='*.h' --include='*.cpp' |
             sed -E 's/#[[:space:]]*include[[:space:]]+"([^"]+)"/\1/')
done

# The helper links no Qt.
if grep -rnE '^#[[:space:]]*include[[:space:]]+<Q' probe --include='*.h' --include='*.cpp' >&2; then
  echo "probe/ includes Qt" >&2
  bad=1
fi

exit "$bad"
