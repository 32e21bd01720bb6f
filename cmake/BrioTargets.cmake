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

# brio_desktop_program(<target>): an executable that shows the program's
# window, linked as the program is (the program and its start benchmark).
# It carries libcrypto's routines inside (BRIO_STATIC_CRYPTO), and on Linux
# it names its shared libraries in the order they are best searched: at
# every start the loader looks each symbol of every loaded library up in
# the libraries in load order, the program's own list first, then theirs.
# Linked as they come, Qt Widgets and Qt Svg lead and libc trails behind
# libm and libgcc; most symbols are found in Qt Core, Qt Gui, libstdc++ and
# libc, so those go first (about a million instructions of the loader's
# work before main). The loader and the toolkit load the same libraries
# either way; only the order of the search changes. Not under the
# sanitizers, whose run-time library must lead the list, and not on
# Windows, whose loader binds each import to its named library.
function(brio_desktop_program target)
  set_target_properties(${target} PROPERTIES BRIO_STATIC_CRYPTO ON)
  if(WIN32 OR APPLE OR BRIO_ASAN OR BRIO_TSAN OR BRIO_FUZZ)
    return()
  endif()
  find_library(BRIO_LIBC_SHARED NAMES libc.so.6)
  if(NOT BRIO_LIBC_SHARED)
    return()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed"
    $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui> -lstdc++ ${BRIO_LIBC_SHARED}
    $<TARGET_LINKER_FILE:Qt6::Widgets> "LINKER:--pop-state")
endfunction()
