# OpenCASCADE, for ostrel-step2glb (src/step2glb) and the benchmark's STEP generator: AUTO builds
# them when its development files are found; ON requires them (make test); OFF leaves them out.
# Sets OpenCASCADE_FOUND and OpenCASCADE_INCLUDE_DIR; its libraries are linked by name.
set(OSTREL_STEP2GLB AUTO CACHE STRING "Build ostrel-step2glb on OpenCASCADE: AUTO, ON or OFF")
set_property(CACHE OSTREL_STEP2GLB PROPERTY STRINGS AUTO ON OFF)
set(step2glb_hint "Debian: apt install libocct-data-exchange-dev libtbb-dev, or scripts/install-deps test")
set(OpenCASCADE_FOUND FALSE)
if(NOT OSTREL_STEP2GLB STREQUAL "OFF")
  # Its version file accepts only the exact version asked for, so none is asked for.
  find_package(OpenCASCADE CONFIG QUIET)
  if(OpenCASCADE_FOUND AND OpenCASCADE_VERSION VERSION_LESS 7.6)
    set(OpenCASCADE_FOUND FALSE)
    set(step2glb_hint "found ${OpenCASCADE_VERSION}, 7.6 or later is needed; ${step2glb_hint}")
  endif()
  if(OpenCASCADE_FOUND)
    message(STATUS "ostrel-step2glb: built on OpenCASCADE ${OpenCASCADE_VERSION}")
  elseif(OSTREL_STEP2GLB STREQUAL "ON")
    message(FATAL_ERROR "ostrel-step2glb: OpenCASCADE's development files were not found (${step2glb_hint})")
  else()
    message(WARNING "ostrel-step2glb is not built: OpenCASCADE's development files were not found "
                    "(${step2glb_hint}). create --step then needs another converter.")
  endif()
endif()
