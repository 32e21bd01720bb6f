# brio_windows_check_test(<name>): a test that compiles the sources, and the
# resource scripts of the program and the stand-ins, for x86-64 Windows with
# the MinGW-w64 cross compiler (scripts/windows-check.sh).
# The script finds the files itself; this writes what it cannot know: the
# defines of a Windows build and the folders of the Qt and generated headers.
function(brio_windows_check_test name)
  set(flags)
  get_target_property(defines brio_settings INTERFACE_COMPILE_DEFINITIONS)
  get_target_property(httplib_defines brio_httplib INTERFACE_COMPILE_DEFINITIONS)
  get_target_property(curl_defines brio_curl_headers INTERFACE_COMPILE_DEFINITIONS)
  set(qt_defines)
  set(qt_dirs)
  foreach(qt Core Gui Widgets Svg Network)
    get_target_property(d Qt6::${qt} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(i Qt6::${qt} INTERFACE_INCLUDE_DIRECTORIES)
    list(APPEND qt_defines ${d})
    list(APPEND qt_dirs ${i})
  endforeach()
  # Qt's Linux platform definitions must not reach a Windows compile.
  list(FILTER qt_dirs EXCLUDE REGEX "/mkspecs/")
  list(REMOVE_DUPLICATES qt_dirs)
  foreach(d IN LISTS defines httplib_defines curl_defines BRIO_WINDOWS_DEFINITIONS qt_defines)
    string(APPEND flags "-D${d}\n")
  endforeach()
  get_target_property(config_dirs brio_config INTERFACE_INCLUDE_DIRECTORIES)
  set(generated ${config_dirs})
  if(TARGET devserver_lib)
    get_target_property(devserver_binary devserver_lib BINARY_DIR)
    list(APPEND generated ${devserver_binary}/generated)
  endif()
  foreach(dir IN LISTS generated)
    string(APPEND flags "-I${dir}\n")
  endforeach()
  foreach(dir IN LISTS qt_dirs)
    string(APPEND flags "-isystem\n${dir}\n")
  endforeach()
  set(flags_file ${CMAKE_BINARY_DIR}/windows-check/flags.txt)
  # Written at generation time, when Qt's conditional defines resolve.
  file(GENERATE OUTPUT ${flags_file} CONTENT "${flags}")

  # One compiler per core; the check takes about half a minute of processor
  # time on this project's size.
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(rc_args)
  foreach(rc IN LISTS BRIO_WINDOWS_RC BRIO_WINDOWS_TOOL_RCS)
    list(APPEND rc_args --rc ${rc})
  endforeach()
  add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows-check.sh --flags ${flags_file} --jobs ${cores}
    ${rc_args})
  # The longest test of the suite: a high cost makes ctest -j start it first,
  # beside the others, instead of last.
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS windows COST 1000)
endfunction()
