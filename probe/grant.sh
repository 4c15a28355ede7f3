# SPDX-License-Identifier: GPL-3.0-or-later
# Gives the privileged helper what it needs, the way Debian's iputils-ping
# package gives ping its own: the two file capabilities, or setuid root where
# the file system cannot hold capabilities. Sourced by the package's
# post-install script and by `cmake --install` run as root; the caller then
# runs `tavrix_grant_helper PATH`.
tavrix_grant_helper() {
  if command -v setcap >/dev/null 2>&1 && setcap cap_net_raw,cap_net_bind_service+ep "$1"; then
    chmod 0755 "$1"
  else
    echo "tavrix: setcap failed on $1, making it setuid root instead" >&2
    chown root:root "$1"
    chmod 4755 "$1"
  fi
}
