# Every external package the project uses is looked up here, and only here.
find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Svg Network Test)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# Fast whole-buffer Deflate and CRC-32 for the capture's archive.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# The packaged cpp-httplib is a compiled library; the header must be compiled
# with the same feature switches as the library.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(NOT TARGET brio_httplib)
  add_library(brio_httplib INTERFACE)
  target_link_libraries(brio_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Threads::Threads)
  target_compile_definitions(brio_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
endif()
if(BRIO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
