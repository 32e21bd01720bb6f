# Compiled-in settings. Each is a cache variable so a release build can set
# the real values at configure time; the defaults make a fresh checkout work
# against the local stand-ins.
set(BRIO_PREVIEW_PORT 32767 CACHE STRING "Default port of Axure's preview server")
set(BRIO_NOTIFY_PORT 32760 CACHE STRING "Port of the notify server that brings the window forward")
set(BRIO_CLIENT_VERSION "1.0.0.6" CACHE STRING "Client version sent to the service")
# Secrets of the encrypted user profile: the pass phrase of the file cipher
# (44 ASCII characters) and the key of the per-value cipher (40 ASCII
# characters, of which the first 8 are used). A release build sets its own.
set(BRIO_PROFILE_PASS_PHRASE "Mx8QjATYLrjnYPKSFtYrRZgaNuLRSsF7aSALOhtxc8T0" CACHE STRING "Pass phrase of the profile file cipher (44 ASCII characters)")
set(BRIO_PROFILE_VALUE_KEY "adBVjGYAZrpEyIe4LVrxycx5KH8K9gbqOLDcCXVK" CACHE STRING "Key of the profile value cipher (40 ASCII characters)")
string(LENGTH "${BRIO_PROFILE_PASS_PHRASE}" _brio_len)
if(NOT _brio_len EQUAL 44 OR NOT BRIO_PROFILE_PASS_PHRASE MATCHES "^[!#-~]+$")
  message(FATAL_ERROR "BRIO_PROFILE_PASS_PHRASE must be 44 printable ASCII characters without blanks or quotes")
endif()
string(LENGTH "${BRIO_PROFILE_VALUE_KEY}" _brio_len)
if(NOT _brio_len EQUAL 40 OR NOT BRIO_PROFILE_VALUE_KEY MATCHES "^[!#-~]+$")
  message(FATAL_ERROR "BRIO_PROFILE_VALUE_KEY must be 40 printable ASCII characters without blanks or quotes")
endif()

# The request-signing secret shared with the service: 40 lower-case letters
# or digits. Only an obfuscated table of its character codes reaches the
# generated header (reversed, each code shifted by an offset that changes
# every fourth character); the program rebuilds the text at each signing.
set(BRIO_SIGN_SECRET "brio7axure4companion2signing9secret0key5" CACHE STRING "Request-signing secret shared with the service (40 lower-case characters)")
mark_as_advanced(BRIO_SIGN_SECRET)
string(LENGTH "${BRIO_SIGN_SECRET}" _brio_secret_len)
if(NOT _brio_secret_len EQUAL 40 OR NOT BRIO_SIGN_SECRET MATCHES "^[a-z0-9]+$")
  message(FATAL_ERROR "BRIO_SIGN_SECRET must be 40 lower-case letters or digits")
endif()
set(_brio_codes)
foreach(_i RANGE 39)
  math(EXPR _src "39 - ${_i}")
  string(SUBSTRING "${BRIO_SIGN_SECRET}" ${_src} 1 _ch)
  string(HEX "${_ch}" _hex)
  # Must match SecretOffset() in src/Tessel/Tessel.HttpSignature.cpp.
  math(EXPR _code "0x${_hex} + 3 + ((${_i} / 4) * 5) % 11")
  list(APPEND _brio_codes ${_code})
endforeach()
list(JOIN _brio_codes ", " BRIO_SIGN_TABLE)
unset(_brio_codes)
# The stand-in service (tools/devserver) listens here by default; the default
# service addresses below point at it so a fresh checkout works end to end.
set(BRIO_DEVSERVER_PORT 8765 CACHE STRING "Default port of the local stand-in service")
set(BRIO_LOCAL_SERVICE "http://127.0.0.1:${BRIO_DEVSERVER_PORT}")
# The two public deployments of the service (the second one is used for the
# Chinese interface locale): web, API, account and help addresses.
set(BRIO_SERVICE_WEB "${BRIO_LOCAL_SERVICE}" CACHE STRING "Web address of the service")
set(BRIO_SERVICE_API "${BRIO_LOCAL_SERVICE}/api" CACHE STRING "API address of the service")
set(BRIO_SERVICE_ACCOUNT "${BRIO_LOCAL_SERVICE}" CACHE STRING "Account address of the service")
set(BRIO_SERVICE_HELP "${BRIO_LOCAL_SERVICE}/help" CACHE STRING "Help address of the service")
set(BRIO_SERVICE_CN_WEB "${BRIO_LOCAL_SERVICE}" CACHE STRING "Web address of the Chinese deployment")
set(BRIO_SERVICE_CN_API "${BRIO_LOCAL_SERVICE}/api" CACHE STRING "API address of the Chinese deployment")
set(BRIO_SERVICE_CN_ACCOUNT "${BRIO_LOCAL_SERVICE}" CACHE STRING "Account address of the Chinese deployment")
set(BRIO_SERVICE_CN_HELP "${BRIO_LOCAL_SERVICE}/help" CACHE STRING "Help address of the Chinese deployment")
set(BRIO_SUPPORT_EMAIL "support@brio.example.com" CACHE STRING "Support mailbox of the service")
set(BRIO_SUPPORT_EMAIL_CN "support-cn@brio.example.com" CACHE STRING "Support mailbox of the Chinese deployment")
# Token sent before the first sign-in: 48 letters and digits, shared with the service.
set(BRIO_DEFAULT_TOKEN "aVsT9dVw5p2vJmVlmsZOutNm6mF1Pfzk6PGu7dWqWIRV6wzj" CACHE STRING "Default access token")
if(NOT BRIO_DEFAULT_TOKEN MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "BRIO_DEFAULT_TOKEN must consist of letters and digits")
endif()
# Password of the stand-in service's seeded demo account (only the devserver uses it).
set(BRIO_DEVSERVER_DEMO_PASSWORD "brio-demo-2024" CACHE STRING "Demo account password of the local stand-in service")

# Modules of the program (the notify server): beside it on Windows, in a
# folder of its own under the library folder elsewhere.
include(GNUInstallDirs)
if(WIN32)
  set(BRIO_MODULE_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(BRIO_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/brioforaxure)
endif()
file(RELATIVE_PATH BRIO_MODULE_DIR /root/${CMAKE_INSTALL_BINDIR} /root/${BRIO_MODULE_INSTALL_DIR})
if(BRIO_MODULE_DIR STREQUAL "")
  set(BRIO_MODULE_DIR .)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/BrioConfig.h.in ${CMAKE_BINARY_DIR}/generated/BrioConfig.h @ONLY)
add_library(brio_config INTERFACE)
target_include_directories(brio_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
