# Every external package the project uses is looked up here, and only here.
find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Svg Network Test)
# The resource compiler is the host's: a Qt built without zstd (the Windows
# cross build's) cannot read resources it compressed with it.
if(DEFINED QT_FEATURE_zstd AND NOT QT_FEATURE_zstd)
  set(CMAKE_AUTORCC_OPTIONS --no-zstd)
endif()
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
# libcrypto as the program uses it: its block routines (SHA-256, AES, DES)
# and its memory wiping. An executable that sets the target property
# BRIO_STATIC_CRYPTO (brio_desktop_program does: the program and its start
# benchmark) carries the routines it calls inside, where the static library
# is there: loading the whole shared library, with its relocations, costs
# about a millisecond of every start, before anything of ours runs. Its
# symbols stay out of the executable's dynamic table, so a shared libcrypto
# loaded later (by libcurl, the notify server) keeps its own. Everything
# else, and whatever speaks TLS in the same process, uses the shared
# library.
add_library(brio_crypto INTERFACE)
if(NOT WIN32)
  get_filename_component(brio_crypto_dir "${OPENSSL_CRYPTO_LIBRARY}" DIRECTORY)
  find_library(BRIO_CRYPTO_STATIC_LIBRARY NAMES libcrypto.a PATHS "${brio_crypto_dir}" NO_DEFAULT_PATH)
endif()
if(BRIO_CRYPTO_STATIC_LIBRARY)
  add_library(brio_crypto_static STATIC IMPORTED)
  set_target_properties(brio_crypto_static PROPERTIES
    IMPORTED_LOCATION "${BRIO_CRYPTO_STATIC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${OPENSSL_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "Threads::Threads;${CMAKE_DL_LIBS}"
    INTERFACE_LINK_OPTIONS "LINKER:--exclude-libs,libcrypto.a")
  target_link_libraries(brio_crypto INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:BRIO_STATIC_CRYPTO>>,brio_crypto_static,OpenSSL::Crypto>)
else()
  target_link_libraries(brio_crypto INTERFACE OpenSSL::Crypto)
endif()
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
if(WIN32)
  # Windows (vcpkg or another package manager with CMake packages): libzip
  # and cpp-httplib come as CMake packages; the rest of the build knows
  # libzip by the pkg-config target's name.
  find_package(libzip CONFIG REQUIRED)
  find_package(httplib CONFIG REQUIRED)
  if(NOT TARGET PkgConfig::LIBZIP)
    add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
    target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)
  endif()
  find_package(libdeflate CONFIG REQUIRED)
  if(NOT TARGET PkgConfig::LIBDEFLATE)
    add_library(PkgConfig::LIBDEFLATE INTERFACE IMPORTED)
    target_link_libraries(PkgConfig::LIBDEFLATE INTERFACE libdeflate::libdeflate_static)
  endif()
  set(brio_httplib_library httplib::httplib)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  # Fast whole-buffer Deflate and CRC-32 for the capture's archive. The
  # static library where there is one, as on Windows: every shared library
  # the program loads at its start is one more to map, and one more that
  # the loader searches for nearly every symbol of every library after it.
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  set(brio_deflate_dirs ${LIBDEFLATE_LIBRARY_DIRS})
  foreach(lib IN LISTS LIBDEFLATE_LINK_LIBRARIES)
    get_filename_component(dir "${lib}" DIRECTORY)
    list(APPEND brio_deflate_dirs "${dir}")
  endforeach()
  find_library(BRIO_DEFLATE_STATIC_LIBRARY NAMES libdeflate.a PATHS ${brio_deflate_dirs} NO_DEFAULT_PATH)
  if(BRIO_DEFLATE_STATIC_LIBRARY)
    set_property(TARGET PkgConfig::LIBDEFLATE PROPERTY INTERFACE_LINK_LIBRARIES "${BRIO_DEFLATE_STATIC_LIBRARY}")
  endif()
  # The packaged cpp-httplib is a compiled library; the header must be compiled
  # with the same feature switches as the library.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  set(brio_httplib_library PkgConfig::HTTPLIB)
endif()
if(NOT TARGET brio_httplib)
  add_library(brio_httplib INTERFACE)
  target_link_libraries(brio_httplib INTERFACE ${brio_httplib_library} OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Threads::Threads)
  if(WIN32)
    # The header-only package sets the feature switches it was made with.
    target_link_libraries(brio_httplib INTERFACE ws2_32 crypt32)
  else()
    target_compile_definitions(brio_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
  endif()
endif()
# The program loads libcurl at its first use (src/Tessel/Tessel.CurlLibrary.cpp)
# and so needs only its headers. CURL_STATICLIB keeps Windows headers from
# declaring the functions as imported from a DLL: the program defines them.
if(NOT TARGET brio_curl_headers)
  add_library(brio_curl_headers INTERFACE)
  target_include_directories(brio_curl_headers INTERFACE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(brio_curl_headers INTERFACE CURL_STATICLIB)
endif()
if(BRIO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
