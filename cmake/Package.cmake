# `cpack` builds a Debian package of what `cmake --install` installs, with its dependencies worked
# out from the binary by dpkg-shlibdeps: ostrel-molecule, and when ostrel-step2glb is built, a
# second package ostrel-step2glb with the converter on OpenCASCADE. ostrel-molecule only suggests
# it, so that no one downloads OpenCASCADE (about 35 MB) for the one option that needs it.

# A placeholder until the project names a maintainer; set it when building a package to publish.
set(OSTREL_PACKAGE_MAINTAINER "Ostrel maintainers <maintainers@ostrel.io>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-molecule)
set(CPACK_PACKAGE_VENDOR Ostrel)
set(molecule_summary "command-line client of the Ostrel hardware-design platform")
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
set(molecule_depends "libcurl4 (>= ${CURL_VERSION}), libidn2-0 (>= ${IDN2_VERSION}), zlib1g")
# The bash completion is loaded by the bash-completion package; a minimal system lacks it.
set(molecule_recommends bash-completion)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's packages are of the architecture it builds for, which its toolchain file names;
# otherwise CPack asks dpkg for the machine's own.
if(CMAKE_CROSSCOMPILING AND OSTREL_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${OSTREL_DEB_ARCHITECTURE})
endif()
set(CPACK_STRIP_FILES ON)

if(TARGET ostrel-step2glb)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL molecule step2glb)
  set(CPACK_DEBIAN_MOLECULE_PACKAGE_NAME ostrel-molecule)
  set(CPACK_DEBIAN_MOLECULE_PACKAGE_DEPENDS "${molecule_depends}")
  set(CPACK_DEBIAN_MOLECULE_PACKAGE_RECOMMENDS "${molecule_recommends}")
  set(CPACK_DEBIAN_MOLECULE_PACKAGE_SUGGESTS ostrel-step2glb)
  # Each description's first line is its package's synopsis: with no CPACK_PACKAGE_DESCRIPTION_SUMMARY
  # of ours, CPack puts none in front.
  set(CPACK_DEBIAN_MOLECULE_DESCRIPTION "${molecule_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_STEP2GLB_PACKAGE_NAME ostrel-step2glb)
  set(CPACK_DEBIAN_STEP2GLB_PACKAGE_ENHANCES ostrel-molecule)
  string(CONCAT CPACK_DEBIAN_STEP2GLB_DESCRIPTION
         "STEP to GLB converter of ostrel-molecule\n"
         "ostrel-step2glb reads a STEP model with OpenCASCADE, keeping the names and\n"
         "colours of its parts, meshes it and writes it as a binary glTF (GLB) file.\n"
         "ostrel-molecule runs it to upload a STEP model as a molecule's 3D model\n"
         "(create --step) when FreeCAD is not installed.")
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${molecule_summary}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${molecule_depends}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${molecule_recommends}")
endif()

include(CPack)
