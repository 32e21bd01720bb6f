# The program's icon, its Windows resources, the install rules and the
# packages. Included after the targets exist.
include(GNUInstallDirs)

set(BRIO_APP_ID BrioForAxure)
set(BRIO_ICON_SVG ${CMAKE_SOURCE_DIR}/src/Resources/Icons/BrioForAxure.svg)
set(BRIO_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)

# The PNGs of the icon theme and the Windows icon file, rendered from the SVG
# by a small Qt program of ours (tools/icon-render).
set(BRIO_ICON_ICO ${icon_dir}/BrioForAxure.ico)
set(icon_args)
set(icon_outputs ${BRIO_ICON_ICO})
foreach(size IN LISTS BRIO_ICON_SIZES)
  list(APPEND icon_args --png ${size}=${icon_dir}/${size}x${size}/${BRIO_APP_ID}.png)
  list(APPEND icon_outputs ${icon_dir}/${size}x${size}/${BRIO_APP_ID}.png)
  file(MAKE_DIRECTORY ${icon_dir}/${size}x${size})
endforeach()
# A cross build cannot run the renderer it makes: it takes one built for
# this machine (scripts/windows-build.sh makes it).
set(BRIO_HOST_ICON_RENDER "" CACHE FILEPATH "brio-icon-render built for the build machine (cross builds)")
if(CMAKE_CROSSCOMPILING)
  if(NOT BRIO_HOST_ICON_RENDER)
    message(FATAL_ERROR "A cross build needs BRIO_HOST_ICON_RENDER: tools/icon-render built for this machine")
  endif()
  set(icon_render ${BRIO_HOST_ICON_RENDER})
else()
  set(icon_render brio-icon-render)
endif()
add_custom_command(OUTPUT ${icon_outputs}
  COMMAND ${icon_render} ${BRIO_ICON_SVG} ${icon_args} --ico ${BRIO_ICON_ICO}
  DEPENDS ${icon_render} ${BRIO_ICON_SVG}
  COMMENT "Rendering the application icon"
  VERBATIM)
add_custom_target(brio_icons ALL DEPENDS ${icon_outputs})

# brio_windows_manifest(<name> <description> <dpi block>): writes the
# application manifest of one executable to windows/<name>.manifest and
# sets BRIO_WINDOWS_MANIFEST to its path.
function(brio_windows_manifest name description dpi)
  set(BRIO_MANIFEST_NAME ${name})
  set(BRIO_MANIFEST_DESCRIPTION ${description})
  set(BRIO_MANIFEST_DPI "${dpi}")
  set(manifest ${CMAKE_BINARY_DIR}/windows/${name}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/BrioForAxure.manifest.in ${manifest} @ONLY)
  set(BRIO_WINDOWS_MANIFEST ${manifest} PARENT_SCOPE)
endfunction()

# Windows: a GUI program (no console, see qt_add_executable(... WIN32)) with
# the icon, the version information and its manifest in its resources.
# Written on every system so the Windows compile check can compile the
# resource scripts too.
set(BRIO_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
# Qt makes the process aware of each monitor's scale (the second form) when
# it starts; the manifest says the same, so Windows does it before the
# first instruction and Qt finds it done. dpiAware is what systems before
# Windows 10 1703 read.
brio_windows_manifest(BrioForAxure "Brio for Axure" [=[
      <!-- Drawn for each monitor's own scale, as Qt sets it at its start. -->
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>
]=])
set(BRIO_WINDOWS_RC ${CMAKE_BINARY_DIR}/windows/BrioForAxure.rc)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/BrioForAxure.rc.in ${BRIO_WINDOWS_RC} @ONLY)
# The stand-ins are console programs without windows: their manifest says
# how they run and that they take long paths (a deep prototype or data
# folder), nothing about scaling.
set(BRIO_WINDOWS_TOOL_RCS)
foreach(tool brio-devserver preview-sim)
  brio_windows_manifest(${tool} "${tool} (Brio for Axure)" "")
  set(rc ${CMAKE_BINARY_DIR}/windows/${tool}.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "// The application manifest of ${tool}.\n1 24 \"${BRIO_WINDOWS_MANIFEST}\"\n")
  list(APPEND BRIO_WINDOWS_TOOL_RCS ${rc})
  if(WIN32 AND TARGET ${tool})
    target_sources(${tool} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${BRIO_WINDOWS_MANIFEST})
  endif()
endforeach()
if(WIN32)
  target_sources(BrioForAxure PRIVATE ${BRIO_WINDOWS_RC})
  set_source_files_properties(${BRIO_WINDOWS_RC} PROPERTIES OBJECT_DEPENDS "${BRIO_ICON_ICO};${CMAKE_BINARY_DIR}/windows/BrioForAxure.manifest")
  add_dependencies(BrioForAxure brio_icons)
endif()
if(MSVC)
  # Its linker would add a manifest of its own beside ours.
  foreach(target BrioForAxure brio-devserver preview-sim)
    if(TARGET ${target})
      target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
  endforeach()
endif()

# Installing. Only the program goes out; the stand-ins, tests and benchmarks
# are for developers.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # Built on another system (scripts/windows-build.sh): CMake cannot read
  # Windows' import tables there, and Qt's deployment tool does not run;
  # that script puts every DLL and plugin beside the programs itself.
  install(TARGETS BrioForAxure brio-upload RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS BrioNotifyServer LIBRARY DESTINATION ${BRIO_MODULE_INSTALL_DIR}
    RUNTIME DESTINATION ${BRIO_MODULE_INSTALL_DIR})
elseif(WIN32)
  # The program with every DLL it needs beside it: Qt's libraries and
  # plugins through Qt's deployment script (windeployqt), the other
  # libraries' DLLs from the folders named here (vcpkg's by default).
  set(brio_dll_dirs)
  if(DEFINED VCPKG_INSTALLED_DIR AND DEFINED VCPKG_TARGET_TRIPLET)
    set(brio_dll_dirs ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin)
  endif()
  set(BRIO_WINDOWS_DLL_DIRS "${brio_dll_dirs}" CACHE STRING "Folders holding the DLLs of curl, libzip, OpenSSL, zlib and SQLite")
  install(TARGETS BrioForAxure brio-upload RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} RUNTIME_DEPENDENCY_SET brio_runtime)
  # The notify server's module, beside the program, with what it links.
  install(TARGETS BrioNotifyServer LIBRARY DESTINATION ${BRIO_MODULE_INSTALL_DIR}
    RUNTIME DESTINATION ${BRIO_MODULE_INSTALL_DIR} RUNTIME_DEPENDENCY_SET brio_runtime)
  install(RUNTIME_DEPENDENCY_SET brio_runtime DESTINATION ${CMAKE_INSTALL_BINDIR}
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^[Qq]t6"
    POST_EXCLUDE_REGEXES ".*[/\\\\][Ss]ystem32[/\\\\].*"
    DIRECTORIES ${BRIO_WINDOWS_DLL_DIRS})
  # libcurl is loaded when first used, not linked, so the dependency set
  # above does not see it: its DLL and the DLLs it needs go beside the
  # program too.
  find_file(BRIO_CURL_DLL NAMES libcurl.dll libcurl-4.dll libcurl-x64.dll
    PATHS ${BRIO_WINDOWS_DLL_DIRS} NO_DEFAULT_PATH)
  if(BRIO_CURL_DLL)
    install(CODE "
      file(GET_RUNTIME_DEPENDENCIES LIBRARIES \"${BRIO_CURL_DLL}\"
        RESOLVED_DEPENDENCIES_VAR brio_curl_deps
        PRE_EXCLUDE_REGEXES \"^api-ms-\" \"^ext-ms-\"
        POST_EXCLUDE_REGEXES \".*[/\\\\][Ss]ystem32[/\\\\].*\"
        DIRECTORIES ${BRIO_WINDOWS_DLL_DIRS})
      file(INSTALL \"${BRIO_CURL_DLL}\" \${brio_curl_deps}
        DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    ")
  else()
    message(WARNING "libcurl's DLL was not found in BRIO_WINDOWS_DLL_DIRS: the installed program cannot make requests without it")
  endif()
  if(COMMAND qt_generate_deploy_app_script)
    if(Qt6_VERSION VERSION_LESS 6.5)
      qt_generate_deploy_app_script(TARGET BrioForAxure FILENAME_VARIABLE brio_deploy NO_UNSUPPORTED_PLATFORM_ERROR)
    else()
      qt_generate_deploy_app_script(TARGET BrioForAxure OUTPUT_SCRIPT brio_deploy NO_UNSUPPORTED_PLATFORM_ERROR)
    endif()
    install(SCRIPT ${brio_deploy})
  endif()
else()
  install(TARGETS BrioForAxure brio-upload RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The notify server's module, in the program's own folder under the
  # library folder (the program looks there, relative to itself).
  install(TARGETS BrioNotifyServer LIBRARY DESTINATION ${BRIO_MODULE_INSTALL_DIR})
  # The desktop entry names the installed program by its full path, known
  # only when installing (cmake --install --prefix, or the package's /usr).
  set(desktop_file ${CMAKE_BINARY_DIR}/packaging/${BRIO_APP_ID}.desktop)
  install(CODE "
    set(BRIO_APP_ID \"${BRIO_APP_ID}\")
    set(BRIO_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/BrioForAxure\")
    if(BRIO_DESKTOP_EXEC MATCHES \"[ \\\"\\\\\\\\]\")
      message(FATAL_ERROR \"The install folder must not contain blanks, quotes or backslashes: \${CMAKE_INSTALL_PREFIX}\")
    endif()
    configure_file(\"${CMAKE_SOURCE_DIR}/packaging/BrioForAxure.desktop.in\" \"${desktop_file}\" @ONLY)
  ")
  install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${BRIO_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${BRIO_APP_ID}.svg)
  foreach(size IN LISTS BRIO_ICON_SIZES)
    install(FILES ${icon_dir}/${size}x${size}/${BRIO_APP_ID}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# Packages: cpack -G DEB on Linux (the default there), a zip on Windows.
set(CPACK_PACKAGE_NAME brioforaxure)
set(CPACK_PACKAGE_VENDOR "Brio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Upload Axure RP prototypes to the Brio collaboration service")
set(CPACK_PACKAGE_DESCRIPTION "While Axure RP 7, 8 or 9 previews a prototype, Brio for Axure fingerprints it, \
asks the Brio collaboration service whether it changed since the last upload, and if so captures every page \
and file into one archive and uploads it into the chosen team's project.")
set(CPACK_PACKAGE_CONTACT "Brio for Axure maintainers <${BRIO_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Brio for Axure")
set(CPACK_PACKAGE_EXECUTABLES BrioForAxure "Brio for Axure")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program and its module link are found by
# dpkg-shlibdeps; Qt's platform plugins, libcurl (loaded at the first
# request, and initialised from any thread, which needs 7.84) and the
# browser opener are loaded or run, not linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, libcurl4 (>= 7.84.0), xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
