# Shared compile settings of every target of ours.
option(BRIO_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BRIO_TSAN "Build with ThreadSanitizer" OFF)
if(BRIO_ASAN AND BRIO_TSAN)
  message(FATAL_ERROR "BRIO_ASAN and BRIO_TSAN cannot be combined")
endif()

# The Windows build's defines; the Windows compile check uses them too.
set(BRIO_WINDOWS_DEFINITIONS NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

add_library(brio_settings INTERFACE)
target_compile_features(brio_settings INTERFACE cxx_std_20)
target_compile_definitions(brio_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(MSVC)
  target_compile_options(brio_settings INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
  target_compile_definitions(brio_settings INTERFACE ${BRIO_WINDOWS_DEFINITIONS})
else()
  target_compile_options(brio_settings INTERFACE -Wall -Wextra -Wpedantic)
  if(WIN32)
    target_compile_definitions(brio_settings INTERFACE ${BRIO_WINDOWS_DEFINITIONS})
  endif()
endif()
if(BRIO_ASAN)
  target_compile_options(brio_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(brio_settings INTERFACE -fsanitize=address,undefined)
endif()
if(BRIO_TSAN)
  target_compile_options(brio_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(brio_settings INTERFACE -fsanitize=thread)
endif()

# libFuzzer builds of the parsers (tests/fuzz). Our code gets coverage
# instrumentation and sanitizers; the fuzz executables link libFuzzer.
option(BRIO_FUZZ "Build tests/fuzz as libFuzzer executables (clang only)" OFF)
if(BRIO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BRIO_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  target_compile_options(brio_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(brio_settings INTERFACE -fsanitize=address,undefined)
  # The profile cipher's key derivation is slow on purpose; a fuzz build
  # (never shipped) derives keys cheaply so the profile target runs fast.
  target_compile_definitions(brio_settings INTERFACE BRIO_FUZZING)
endif()
