# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cmake --install`: root gets the helper its privileges as the
# package's post-install script does (grant.sh). A staged install (DESTDIR,
# which is how CPack builds the package) grants nothing: the package's own
# script does so on the machine it is installed on. Anyone else is told the
# line that grants them.
set(helper "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TAVRIX_PROBE_DIR}/tavrix-probe")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  execute_process(COMMAND sh -c ". '${TAVRIX_GRANT_SCRIPT}' && tavrix_grant_helper '${helper}'" RESULT_VARIABLE failed)
  if(failed)
    message(WARNING "Could not give ${helper} its privileges.")
  else()
    message(STATUS "Privileged helper: ${helper}")
  endif()
else()
  message(STATUS "Installed without privileges: ${helper}. Ping, Traceroute and the speed-check "
    "server need them where the system does not grant them; as root run:\n"
    "  setcap cap_net_raw,cap_net_bind_service+ep ${helper}")
endif()
