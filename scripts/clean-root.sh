#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package on a clean Debian 12, as a new user meets it: builds the
# package (or takes the one given), makes a minimal Debian 12 root with
# debootstrap from the mirror this machine's apt uses, installs the package
# there with apt, and then, as an ordinary user, in a network namespace of
# its own with the kernel settings a stock Debian 12 has (ping_group_range
# "1 0", ports below 1024 root's):
#   1. drives the installed helper by hand and gets 127.0.0.1's echo reply;
#   2. starts tavrix offscreen, sees it come up with its speed-check server
#      listening on port 19, ends it with SIGTERM and sees it exit cleanly.
# Then it removes the package and checks that nothing of it is left. Needs
# root and the network (for the mirror); everything it mounts and makes goes
# when it ends.
#   scripts/clean-root.sh [PACKAGE.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
self="$PWD/scripts/clean-root.sh"
say() { printf 'clean-root: %s\n' "$*"; }
fail() { printf 'clean-root: FAILED: %s\n' "$*" >&2; exit 1; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

# Inside a network namespace of its own: what the ordinary user does.
as_user_offline() {
  ip link set lo up
  sysctl -qw net.ipv4.ping_group_range="1 0" net.ipv4.ip_unprivileged_port_start=1024
  as_user() { chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i HOME=/home/user PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

  local answers
  answers=$(printf 'echo 127.0.0.1\n' | as_user /usr/lib/tavrix/tavrix-probe)
  printf '%s\n' "$answers" | sed 's/^/clean-root:   the helper said: /'
  # echo6 only where the system has IPv6.
  printf '%s\n' "$answers" | sed -n 1p | grep -Eqx 'tavrix-probe 1 echo( echo6)? listen' || fail "the helper's greeting"
  printf '%s\n' "$answers" | sed -n 2p | grep -Eqx 'reply from 127\.0\.0\.1 time-us [0-9]+ ttl 64 size 64' \
    || fail "no echo reply through the helper"

  install -d -o "$uid" -g "$gid" -m 700 "$root/tmp/runtime-user"
  # Started directly, so that its process is the one whose id $! holds.
  chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i HOME=/home/user PATH=/usr/bin:/bin LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime-user /usr/bin/tavrix >"$work/tavrix.log" 2>&1 &
  local pid=$! sigcgt up=0
  # Up: it catches SIGTERM from just before its loop, and its server listens.
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sigcgt=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$sigcgt" ] && [ $(( 0x$sigcgt >> 14 & 1 )) -eq 1 ] && ss -Hltn 'sport = :19' | grep -q LISTEN; then
      up=1
      break
    fi
    sleep 0.1
  done
  if [ $up -ne 1 ]; then
    kill -9 "$pid" 2>/dev/null || true
    cat "$work/tavrix.log" >&2
    fail "tavrix did not come up with its speed-check server on port 19"
  fi
  say "  tavrix is up as the user, its speed-check server listening on port 19"
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ $status -eq 0 ] || { cat "$work/tavrix.log" >&2; fail "tavrix ended with status $status"; }
  grep -q '^\[Tavrix\]' "$root/home/user/.config/Orvanex.ini" || fail "no settings saved"
  say "  SIGTERM closed it: status 0, its settings saved"
}

# Inside a mount namespace of its own, so what it mounts in the root goes
# with it: install, try as the user, remove.
mounted() {
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  say "apt-get install ./tavrix.deb"
  in_root sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/tavrix.deb' \
    >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; fail "apt-get install"; }
  local caps
  caps=$(in_root getcap /usr/lib/tavrix/tavrix-probe)
  case "$caps" in
    *cap_net_bind_service,cap_net_raw=ep*) say "  the helper holds cap_net_bind_service,cap_net_raw" ;;
    *) [ -u "$root/usr/lib/tavrix/tavrix-probe" ] || fail "the helper holds no privilege: '$caps'"
       say "  the helper is setuid root" ;;
  esac
  [ -z "$(in_root getcap /usr/bin/tavrix)" ] || fail "tavrix has capabilities"
  [ ! -u "$root/usr/bin/tavrix" ] && [ ! -g "$root/usr/bin/tavrix" ] || fail "tavrix is setuid or setgid"
  in_root useradd --create-home --shell /bin/sh user
  uid=$(in_root id -u user) gid=$(in_root id -g user)
  export uid gid
  say "as an ordinary user ($uid), loopback only, ping_group_range \"1 0\""
  unshare --net "$self" --offline

  say "apt-get purge tavrix"
  in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tavrix' >>"$work/apt.log" 2>&1 \
    || { tail -n 30 "$work/apt.log" >&2; fail "apt-get purge"; }
  local left
  left=$(cd "$root" && find usr etc var/lib/dpkg/info -name '*tavrix*' 2>/dev/null || true)
  [ -z "$left" ] || fail "left behind: $left"
  say "  nothing of the package is left"
}

case "${1:-}" in
  --mounted) mounted; exit 0 ;;
  --offline) as_user_offline; exit 0 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/clean-root.sh needs root (debootstrap, chroot, namespaces)" >&2
  exit 1
fi
scripts/deps.sh test
started=$SECONDS

work=$(mktemp -d /var/tmp/tavrix-clean-root.XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
root="$work/root"

deb="${1:-}"
if [ -z "$deb" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default
  cpack -G DEB -B "$work/package" --config build/default/CPackConfig.cmake >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack"; }
  deb=$(ls "$work"/package/*.deb)
fi
[ -f "$deb" ] || fail "no package at $deb"
say "package $(basename "$deb")"

# The mirror apt uses here: the first Debian URI of a deb822 source, or of a
# one-line source, else Debian's own.
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -v security | head -n 1 || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
           /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
say "debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap"; }

cp "$deb" "$root/tmp/tavrix.deb"
printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" >"$root/etc/hosts"
cp /etc/resolv.conf "$root/etc/resolv.conf"

export root work
unshare --mount --propagation private "$self" --mounted
say "passed in $((SECONDS - started)) s"
