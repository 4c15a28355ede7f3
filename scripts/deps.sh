#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Tavrix needs. As root it runs apt-get; as any
# other user it prints the exact line to run and stops if something is missing.
#   deps.sh build   compiler, CMake, Ninja, Qt 6
#   deps.sh start   build + what shows the program on a machine without a display:
#                   virtual display, window manager, VNC server
#   deps.sh test    build + the test framework and the real peers the tests talk to
#   deps.sh fuzz    build + clang with libFuzzer and its sanitizer run-times
set -euo pipefail

build=(g++ cmake ninja-build pkg-config qt6-base-dev fonts-liberation2 fonts-dejavu-core netbase)
start=(xvfb x11vnc xauth openbox)
test=(googletest libgtest-dev iproute2 nftables iputils-ping dovecot-pop3d xinetd fingerd
      procps)
# in.fingerd answers by running finger, which fingerd only suggests.
test+=(finger)
# A namespace's own name server, for names with addresses of both families
# (dnsmasq-base: the program alone, without a system service).
test+=(dnsmasq-base)
# The test of the headless start runs scripts/start.sh from a clone, then opens
# its display (xprop, xdotool) and VNC server (vncsnapshot) as another account.
test+=("${start[@]}" git x11-utils xdotool vncsnapshot)
# bench/throughput.sh clicks with xdotool on Xvfb, both installed above.
# The package test: cpack's dependency list, the checks the desktop makes,
# lintian, hardening-check (only devscripts has it), objdump (binutils) and
# the catalogue builder of software centres (appstreamcli compose).
test+=(dpkg-dev appstream desktop-file-utils man-db lintian devscripts binutils appstream-compose)
# The tests that run as an ordinary user give the privileged helper its
# capabilities with setcap, as the package does; scripts/clean-root.sh builds
# a minimal Debian 12 root to install the package into.
test+=(libcap2-bin debootstrap)

# The fuzz targets (scripts/fuzz.sh): clang, and libFuzzer with the sanitizer
# run-times, which clang does not install by itself.
fuzz=(clang libclang-rt-14-dev)

want=("${build[@]}")
case "${1:-build}" in
  build) ;;
  start) want+=("${start[@]}") ;;
  test) want+=("${test[@]}") ;;
  fuzz) want+=("${fuzz[@]}") ;;
  *) echo "usage: $0 build|start|test|fuzz" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  $line
else
  echo "Missing Debian packages. Run as root:" >&2
  echo "  sudo apt-get update && sudo $line" >&2
  exit 1
fi
