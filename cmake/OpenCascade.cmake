# OpenCASCADE, for ostrel-step2glb (src/step2glb) and the benchmark's STEP generator: AUTO builds
# them when its development files are found; ON requires them (make test); OFF leaves them out.
# Sets OpenCASCADE_FOUND, and makes the target ostrel_opencascade that both link: OpenCASCADE's
# headers and the toolkits of the modules they use, as its CMake package lists them (the toolkits
# differ between releases: 7.8 folded TKXDESTEP into TKDESTEP and the glTF writer into TKDEGLTF).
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
    # The linker keeps only the toolkits whose symbols the programs use (g++ on Debian links
    # --as-needed by itself, clang does not).
    add_library(ostrel_opencascade INTERFACE)
    target_link_options(ostrel_opencascade INTERFACE LINKER:--as-needed)
    target_include_directories(ostrel_opencascade SYSTEM INTERFACE ${OpenCASCADE_INCLUDE_DIR})
    if(OSTREL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(ostrel_opencascade INTERFACE
        -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/tests/sanitizer/opencascade.ignorelist)
    endif()
    foreach(module FoundationClasses ModelingData ModelingAlgorithms ApplicationFramework DataExchange)
      target_link_libraries(ostrel_opencascade INTERFACE ${OpenCASCADE_${module}_LIBRARIES})
    endforeach()
  elseif(OSTREL_STEP2GLB STREQUAL "ON")
    message(FATAL_ERROR "ostrel-step2glb: OpenCASCADE's development files were not found (${step2glb_hint})")
  else()
    message(WARNING "ostrel-step2glb is not built: OpenCASCADE's development files were not found "
                    "(${step2glb_hint}). create --step then needs another converter.")
  endif()
endif()
