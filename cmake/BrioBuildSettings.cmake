# Compiled-in settings. Each is a cache variable so a release build can set
# the real values at configure time; the defaults make a fresh checkout work
# against the local stand-ins.
set(BRIO_PREVIEW_PORT 32767 CACHE STRING "Default port of Axure's preview server")
set(BRIO_NOTIFY_PORT 32760 CACHE STRING "Port of the notify server that brings the window forward")
set(BRIO_CLIENT_VERSION "1.0.0.6" CACHE STRING "Client version sent to the service")

configure_file(${CMAKE_SOURCE_DIR}/cmake/BrioConfig.h.in ${CMAKE_BINARY_DIR}/generated/BrioConfig.h @ONLY)
add_library(brio_config INTERFACE)
target_include_directories(brio_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
