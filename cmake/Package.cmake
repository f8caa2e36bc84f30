# `cpack` builds a Debian package of what `cmake --install` installs, with its dependencies worked
# out from the binary by dpkg-shlibdeps.

# A placeholder until the project names a maintainer; set it when building a package to publish.
set(OSTREL_PACKAGE_MAINTAINER "Ostrel maintainers <maintainers@ostrel.io>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-molecule)
set(CPACK_PACKAGE_VENDOR Ostrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Ostrel hardware-design platform")
# The extended description: lines of at most 79 columns (dpkg shows them indented by one).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The Ostrel platform keeps electronic and mechanical designs as molecules:\n"
       "named, versioned objects, each with a 3D model, board and schematic files\n"
       "and silkscreen images, shown on a molecule page of the Halvane service.\n"
       "ostrel-molecule turns local design files (KiCad, Fusion 360, EasyEDA, STEP)\n"
       "into molecules, queues their 3D optimisation, imports molecules published\n"
       "on the Ostrel wiki, lists and deletes them, checks that the services answer,\n"
       "and installs an agent skill document.")
# No Homepage field: the project has no home page of its own.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl, libidn2 and zlib are opened at run time rather than linked, so dpkg-shlibdeps cannot
# see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= ${CURL_VERSION}), libidn2-0 (>= ${IDN2_VERSION}), zlib1g")
# The bash completion is loaded by the bash-completion package; a minimal system lacks it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

include(CPack)
