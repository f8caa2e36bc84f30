# ostrel_write_copyright(OUTPUT [TEMPLATE]): writes a package's machine-readable copyright file
# (Debian's copyright format 1.0) from TEMPLATE (default cmake/copyright.in) and LICENSE, which
# stays the one place of the licence: its "Copyright (c)" line gives the Copyright field, the
# text after it the licence.
function(ostrel_write_copyright output)
  set(template "${PROJECT_SOURCE_DIR}/cmake/copyright.in")
  if(ARGC GREATER 1)
    set(template "${ARGV1}")
  endif()
  set(license_file "${PROJECT_SOURCE_DIR}/LICENSE")
  file(READ "${license_file}" license)
  if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
    message(FATAL_ERROR "${license_file}: no \"Copyright (c)\" line followed by the licence text")
  endif()
  set(OSTREL_COPYRIGHT "${CMAKE_MATCH_1}")
  # Each line of the text indented by one space, an empty one written as " .".
  string(REPLACE "\n" "\n " OSTREL_LICENSE_TEXT " ${CMAKE_MATCH_2}")
  while(OSTREL_LICENSE_TEXT MATCHES "\n \n")
    string(REPLACE "\n \n" "\n .\n" OSTREL_LICENSE_TEXT "${OSTREL_LICENSE_TEXT}")
  endwhile()
  configure_file("${template}" "${output}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${license_file}")
endfunction()
