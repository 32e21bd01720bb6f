# brio_area_library(<target> DIRS <dir>... [LIBS <lib>...])
# A static library made of every source in the given folders (not recursive).
# New files are picked up at the next build without touching this list.
function(brio_area_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h|qrc)$")
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # An area with no code yet still exists as a target so others can link it.
    add_library(${target} INTERFACE ${sources})
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${ARG_DIRS})
  target_link_libraries(${target} ${scope} brio_settings brio_config ${ARG_LIBS})
endfunction()

# brio_test(<area> LIBS <lib>... [LOCKS <resource>...]): one GoogleTest
# executable made of every source in tests/<area>, with the shared test
# main. LOCKS are ctest resource locks its tests hold (ports the product
# fixes, say), so that no other test holding one runs beside them.
function(brio_test area)
  cmake_parse_arguments(ARG "" "" "LIBS;LOCKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.qrc)
  if(NOT sources)
    return()
  endif()
  set(target test_${area})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${area} ${CMAKE_CURRENT_SOURCE_DIR}/common)
  target_link_libraries(${target} PRIVATE brio_testmain ${ARG_LIBS})
  # A cross build's tests run elsewhere (scripts/windows-test.sh).
  if(NOT CMAKE_CROSSCOMPILING)
    # Labelled by area, so `ctest -L Views` runs one executable's tests.
    set(locks)
    if(ARG_LOCKS)
      set(locks RESOURCE_LOCK "${ARG_LOCKS}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180 LABELS ${area} ${locks})
  endif()
endfunction()
