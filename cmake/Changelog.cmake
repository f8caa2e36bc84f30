# The project's changes are kept in one place: CHANGELOG at the top of the source tree, in
# Debian's changelog format, shipped (compressed) as the package's changelog. Its newest entry
# must be the project's version, and that entry's date is the version's release date, which
# dates the manual page: the same on every build of the version.
#
# Sets OSTREL_CHANGELOG (the file) and OSTREL_RELEASE_DATE (YYYY-MM-DD).
set(OSTREL_CHANGELOG "${PROJECT_SOURCE_DIR}/CHANGELOG")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${OSTREL_CHANGELOG}")
file(READ "${OSTREL_CHANGELOG}" changelog)

if(NOT changelog MATCHES "^${PROJECT_NAME} \\(([^)]+)\\)")
  message(FATAL_ERROR "${OSTREL_CHANGELOG}: the first line is not \"${PROJECT_NAME} (VERSION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${OSTREL_CHANGELOG}: the newest entry is ${CMAKE_MATCH_1}, the project "
                      "is ${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()

# The newest entry's trailer: " -- Name <address>  Tue, 15 Dec 2026 09:00:00 +0000".
if(NOT changelog MATCHES "\n -- [^\n]+  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${OSTREL_CHANGELOG}: no dated \" -- \" line ends the newest entry")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
if(month EQUAL -1)
  message(FATAL_ERROR "${OSTREL_CHANGELOG}: unknown month ${CMAKE_MATCH_2}")
endif()
math(EXPR month "${month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" month "${month}")
string(REGEX REPLACE "^([0-9])$" "0\\1" day "${day}")
set(OSTREL_RELEASE_DATE "${year}-${month}-${day}")
