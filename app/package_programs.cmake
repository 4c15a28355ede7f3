# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack once it has installed (and stripped) the files it packs,
# before it packs them: every program in the package loses the sections
# that Debian's own packaging strips as well (.comment, the compiler's name
# and version; .note), whichever folder it was installed to.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_TAVRIX_OBJCOPY}" --remove-section=.comment --remove-section=.note "${file}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
