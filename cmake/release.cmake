# SPDX-License-Identifier: GPL-3.0-or-later
# The release: its version is the project's. NEWS, the package's changelog
# (Debian's format), must open with that version's entry, whose date is the
# release date that the manual page and the metadata carry and the time of
# every file in the package: TAVRIX_RELEASE_DATE (YYYY-MM-DD) and
# TAVRIX_RELEASE_EPOCH (seconds since 1970).
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS news_heading LIMIT_COUNT 1)
if(NOT news_heading MATCHES "^tavrix \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "NEWS does not open with an entry for ${PROJECT_VERSION}: ${news_heading}")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS news_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT news_trailer MATCHES ">  ([A-Z][a-z][a-z], [0-9 :+-]+[A-Z][a-z][a-z][0-9 :+-]+)$")
  message(FATAL_ERROR "NEWS: no date in its first entry's last line: ${news_trailer}")
endif()
set(news_date "${CMAKE_MATCH_1}")
# The package's changelog is signed with the contact everything else gives.
if(NOT news_trailer MATCHES "<${TAVRIX_CONTACT}>")
  message(FATAL_ERROR "NEWS: the first entry is not signed <${TAVRIX_CONTACT}>: ${news_trailer}")
endif()
execute_process(COMMAND date -u -d "${news_date}" +%s
  OUTPUT_VARIABLE TAVRIX_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -d @${TAVRIX_RELEASE_EPOCH} +%Y-%m-%d
  OUTPUT_VARIABLE TAVRIX_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# A new entry in NEWS configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)
