# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): fortified libc calls, stack protector, stack clash and
# control-flow protection, a read-only relocation table bound at start-up
# (RELRO, BIND_NOW) and position-independent executables. Included before
# any target, so every program the project builds gets it, those the
# package installs above all. The sanitizer builds go without it: they bring
# their own checks, and the fortified calls would bypass theirs.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(NOT TAVRIX_SANITIZE STREQUAL "")
  return()
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# _FORTIFY_SOURCE works only with optimisation (and warns without it).
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
# Not every target has these (-fcf-protection is x86 only).
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "tavrix_has${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# Paths in the programs are relative to the tree, so a build of one commit
# does not depend on the folder it was made in (reproducible packages).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
