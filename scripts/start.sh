#!/usr/bin/env bash
# Builds Tavrix and starts it. Without a display, it starts a virtual one and
# serves it with VNC on 127.0.0.1 only, and says how to connect.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh start
cmake --preset default >/dev/null
cmake --build --preset default
app="$PWD/build/default/tavrix"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi

display=":${TAVRIX_DISPLAY:-57}"
port="${TAVRIX_VNC_PORT:-5957}"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/tmp/tavrix-xvfb.log 2>&1 &
xvfb=$!
trap 'kill $xvfb $vnc 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
x11vnc -display "$display" -localhost -rfbport "$port" -forever -shared -nopw -quiet >/tmp/tavrix-vnc.log 2>&1 &
vnc=$!
cat <<MSG
Tavrix is running on a virtual display, served on this machine only:
  VNC address: 127.0.0.1:$port   (for example: vncviewer 127.0.0.1:$port)
From another machine, tunnel it first:  ssh -L $port:127.0.0.1:$port <this machine>
Close the Tavrix window (or press Ctrl+C here) to stop.
MSG
DISPLAY="$display" "$app"
