#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/start.sh on a machine without a display, run from a fresh clone of
# the sources (as committed): the desktop it serves belongs to the user who
# started it (another account can open neither the X display nor, without the
# printed password, the VNC server), a window manager frames the windows, and
# closing the main window with its close box ends everything start.sh started
# and removes its private folder.
#   headless_test.sh SOURCE_DIR TAVRIX
# TAVRIX, the program this build made, goes to start.sh as TAVRIX_APP, so the
# clone is not built again. Needs root (to act as another account, in a network
# namespace of its own); exits 77, which ctest counts as skipped, otherwise.
set -euo pipefail
src=$1 app=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root to try the desktop as another account (setpriv) in a network namespace of its own"
  exit 77
fi
# Its own loopback, where the VNC port cannot meet another test's.
if [ -z "${TAVRIX_START_TEST_NETNS:-}" ]; then
  exec env TAVRIX_START_TEST_NETNS=1 unshare --net -- bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

work=$(mktemp -d)
# Like /tmp: anyone may enter it, so only start.sh's own folder keeps others out.
shared=$(mktemp -d)
chmod 1777 "$shared"
other=$(mktemp -d)
chown nobody:nogroup "$other"
starter= kids=()
# stop PID...: TERM to each, then KILL to any still there 10 s later.
stop() {
  local pid _
  for pid; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
}
finish() {
  # After a failure: start.sh stops what it started, then we stop what it left.
  [ -z "$starter" ] || stop "$starter"
  [ ${#kids[@]} -eq 0 ] || stop "${kids[@]}"
  rm -rf "$work" "$shared" "$other"
}
trap finish EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
fail() {
  echo "FAIL: $*"
  echo "--- scripts/start.sh printed:"
  cat "$work/out" 2>/dev/null || true
  exit 1
}
# A command as another account, with nothing of ours in its environment.
asOther() {
  (cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME=/nonexistent "$@")
}

tree=$src
if git -c safe.directory='*' -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -c safe.directory='*' clone -q "$src" "$work/clone"
  tree=$work/clone
fi

# A home of its own, so that closing Tavrix saves its settings there.
mkdir "$work/home"
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME HOME="$work/home" TMPDIR="$shared" TAVRIX_APP="$app" \
  "$tree/scripts/start.sh" </dev/null >"$work/out" 2>&1 &
starter=$!
for _ in $(seq 600); do
  grep -q '^  VNC password:' "$work/out" && break
  kill -0 "$starter" 2>/dev/null || fail "start.sh ended before it served the desktop"
  sleep 0.1
done
display=$(sed -n 's/^Tavrix is running on virtual display \(:[0-9]*\),.*/\1/p' "$work/out")
port=$(sed -n 's/^  VNC address: *127\.0\.0\.1::\([0-9]*\) .*/\1/p' "$work/out")
password=$(sed -n 's/^  VNC password: *\([^ ]*\) .*/\1/p' "$work/out")
[ -n "$display" ] && [ -n "$port" ] && [ -n "$password" ] || fail "no display, VNC address and password printed"
mapfile -t kids < <(pgrep -P "$starter")
for program in Xvfb openbox x11vnc; do
  ps -o comm= -p "$(IFS=,; echo "${kids[*]}")" | grep -qx "$program" || fail "$program is not running"
done

listening=$(ss -Hltn "sport = :$port" | while read -r _ _ _ local _; do echo "$local"; done)
[ -n "$listening" ] || fail "nothing listens on VNC port $port"
! grep -qvE '^(127\.0\.0\.1|\[::1\]):' <<<"$listening" || fail "VNC listens beyond loopback: $listening"

# The private folder and the files in it.
folders=("$shared"/tavrix.*)
[ ${#folders[@]} -eq 1 ] && [ -d "${folders[0]}" ] || fail "no private folder in TMPDIR: $(ls -la "$shared")"
private=${folders[0]}
[ "$(stat -c %a:%U "$private")" = 700:root ] || fail "the private folder is $(stat -c %a:%U "$private")"
open=$(find "$private" -type f ! -perm 600)
[ -z "$open" ] || fail "files others may read: $open"

# The user who started it: the display answers, a window manager runs, and
# the main window has its frame with a title bar.
export DISPLAY=$display XAUTHORITY=$private/Xauthority
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "no window manager on $display"
# The title gains " *" once the speed-check server listens.
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tavrix( \*)?$' | head -1) || true
[ -n "$win" ] || fail "the main window did not show"
for _ in $(seq 50); do
  read -r left right top _ < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,) && break
  sleep 0.1
done
[ "${top:-0}" -gt 0 ] || fail "the main window has no title bar (frame extents: ${left:-} ${right:-} ${top:-})"

# Another account: the display refuses it, with or without the path of the
# authority file, and so does VNC with a wrong password or none.
out=$(asOther env DISPLAY="$display" xprop -root 2>&1) && fail "another account opened the display"
echo "$out" | grep -q 'unable to open display' || fail "xprop as another account: $out"
out=$(asOther env DISPLAY="$display" XAUTHORITY="$private/Xauthority" xprop -root 2>&1) &&
  fail "another account opened the display with start.sh's authority file"
asOther ls "$private" >/dev/null 2>&1 && fail "another account can list the private folder"
wrong=${password:1}x
[ "$wrong" != "$password" ] || wrong=${password:1}y
asOther x11vnc -storepasswd "$password" "$other/right" >/dev/null 2>&1 || fail "x11vnc -storepasswd failed"
asOther x11vnc -storepasswd "$wrong" "$other/wrong" >/dev/null 2>&1 || fail "x11vnc -storepasswd failed"
out=$(asOther vncsnapshot -passwd "$other/wrong" "127.0.0.1::$port" "$other/wrong.jpg" 2>&1) &&
  fail "VNC let another account in with a wrong password"
echo "$out" | grep -q 'VNC authentication failed' || fail "vncsnapshot with a wrong password: $out"
out=$(asOther setsid vncsnapshot "127.0.0.1::$port" "$other/none.jpg" </dev/null 2>&1) &&
  fail "VNC let another account in without a password"
out=$(asOther vncsnapshot -passwd "$other/right" "127.0.0.1::$port" "$other/right.jpg" 2>&1) ||
  fail "VNC refused the printed password: $out"
[ -s "$other/right.jpg" ] || fail "no picture came over VNC"

# The user closes the main window with the close box at the right end of its
# title bar.
geometry=$(xwininfo -id "$win")
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")
y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
width=$(sed -n 's/^ *Width: *//p' <<<"$geometry")
# The display may be gone before xdotool has let go of it.
xdotool mousemove $((x + width - 10)) $((y - top / 2)) click 1 2>/dev/null || true
for _ in $(seq 300); do
  kill -0 "$starter" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$starter" 2>/dev/null && fail "start.sh still runs 30 s after its main window was closed"
status=0
wait "$starter" || status=$?
starter=
[ "$status" -eq 0 ] || fail "start.sh ended with status $status"
for pid in "${kids[@]}"; do
  kill -0 "$pid" 2>/dev/null && fail "left running: $(ps -o args= -p "$pid")"
done
[ ! -e "$private" ] || fail "the private folder is still there: $(ls -la "$private")"
[ -z "$(ls -A "$shared")" ] || fail "start.sh left files in TMPDIR: $(ls -A "$shared")"
[ "$tree" = "$src" ] || [ -z "$(git -C "$tree" status --porcelain --ignored)" ] ||
  fail "start.sh left files in the source tree: $(git -C "$tree" status --porcelain --ignored)"
kids=()
echo "passed: private display $display and VNC port $port, framed windows, clean end"
