#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Tavrix and starts it. Without a display, it starts a virtual one that
# only this user may open, with a window manager on it, serves it with VNC on
# 127.0.0.1 behind a password made for this start, and says how to connect.
# Closing the Tavrix window (or Ctrl+C) stops all of it.
#   TAVRIX_APP=PATH     start this program instead of building one (the tests
#                       start the binary they were built with)
#   TAVRIX_VNC_PORT=N   first VNC port to try (default 5900); the first free
#                       one from there on is taken
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh start
if [ -n "${TAVRIX_APP:-}" ]; then
  app=$TAVRIX_APP
else
  cmake --preset default >/dev/null
  cmake --build --preset default
  app="$PWD/build/default/tavrix"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi

# The authority, the VNC password and the logs live in a folder only this
# user can open, never under guessable names in /tmp, and go when we end.
umask 077
if ! dir=$(mktemp -d "${XDG_RUNTIME_DIR:-/nonexistent}/tavrix.XXXXXX" 2>/dev/null); then
  dir=$(mktemp -d -t tavrix.XXXXXX)
  # Qt wants a runtime folder too; without one it would leave its own in /tmp.
  export XDG_RUNTIME_DIR=$dir
fi
pids=()
# Stops what was started, last first, so that the clients leave before the
# display they draw on.
cleanup() {
  local i pid _
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# await WHAT PID COMMAND...: polls COMMAND for up to 20 s while PID lives.
await() {
  local what=$1 pid=$2 _
  shift 2
  for _ in $(seq 200); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "scripts/start.sh: $what did not start; its log:" >&2
  cat "$dir"/*.log >&2 2>/dev/null || true
  exit 1
}
displayReady() { read -r number <"$dir/display"; }
vncReady() { port=$(sed -n 's/^PORT=\([0-9][0-9]*\)$/\1/p' "$dir/vnc.out") && [ -n "$port" ]; }

# One fresh cookie, written as a wildcard entry (any host, any display
# number): Xvfb picks its own free display below, and the clients find the
# cookie whatever number it took. The hex is "MIT-MAGIC-COOKIE-1".
: >"$dir/Xauthority"
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
  xauth -f "$dir/Xauthority" nmerge -
# The display, the window manager and the VNC server run in sessions of their
# own: Ctrl+C here reaches only this script, which then stops them in order.
: >"$dir/display"
setsid Xvfb -displayfd 3 -auth "$dir/Xauthority" -nolisten tcp -screen 0 1280x800x24 \
  3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
pids+=($!)
number=
await "the virtual display" $! displayReady
export DISPLAY=":$number" XAUTHORITY="$dir/Xauthority" QT_QPA_PLATFORM=xcb

# Openbox runs its start-up command once it manages the screen.
printf -v ready %q "$dir/wm-ready"
setsid openbox --sm-disable --startup "touch $ready" >"$dir/openbox.log" 2>&1 &
pids+=($!)
await "the window manager" $! test -e "$dir/wm-ready"

# VNC reads 8 characters of a password: 8 random letters and digits.
password=$(head -c 256 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')
password=${password:0:8}
printf '%s\n' "$password" >"$dir/vncpasswd"
setsid x11vnc -norc -localhost -autoport "${TAVRIX_VNC_PORT:-5900}" -forever -shared \
  -passwdfile "$dir/vncpasswd" -quiet >"$dir/vnc.out" 2>"$dir/vnc.log" &
pids+=($!)
port=
await "the VNC server" $! vncReady

"$app" &
pids+=($!)
app_pid=$!
cat <<MSG
Tavrix is running on virtual display $DISPLAY, which only you can open, served
with VNC on this machine only:
  VNC address:  127.0.0.1::$port   (for example: vncviewer 127.0.0.1::$port)
  VNC password: $password   (a new one at every start)
From another machine, tunnel it first:  ssh -L $port:127.0.0.1:$port <this machine>
and point the viewer there at 127.0.0.1::$port with the same password.
Close the Tavrix window (or press Ctrl+C here) to stop.
MSG
status=0
wait "$app_pid" || status=$?
exit "$status"
