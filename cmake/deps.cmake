# Third-party libraries, all from Debian packages (scripts/setup installs them).
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
if(ZV_STATIC_RUNTIME)
  # Debian has no static fmt: its header-only form puts the few functions used into the
  # program, and --as-needed then leaves the shared library out.
  set_property(TARGET fmt::fmt APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
# zlib is small and used by few commands: linked into the program from its static archive,
# where there is one, so that the loader has one shared library less to map at start.
find_library(ZV_ZLIB_STATIC NAMES libz.a)
add_library(zv_zlib INTERFACE)
if(ZV_ZLIB_STATIC)
  target_include_directories(zv_zlib INTERFACE ${ZLIB_INCLUDE_DIRS})
  target_link_libraries(zv_zlib INTERFACE ${ZV_ZLIB_STATIC})
else()
  target_link_libraries(zv_zlib INTERFACE ZLIB::ZLIB)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBEDIT REQUIRED IMPORTED_TARGET libedit)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

# Standalone Asio is header-only.
add_library(zv_asio INTERFACE)
# Asio decides between aligned_alloc/free and operator new/delete for its recycled memory by
# whether the standard library's configuration was seen before its own: a file that includes
# an Asio header first would pair the other's allocation with the wrong release. One choice
# for every file.
target_compile_definitions(zv_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(zv_asio INTERFACE Threads::Threads)

if(ZV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # The program carries its own Unicode tables; a test checks them against ICU.
  find_package(ICU REQUIRED COMPONENTS uc)
endif()
if(ZV_BUILD_TESTS OR ZV_BUILD_BENCH OR ZV_BUILD_TESTKIT)
  # The cloud stub of the test kit; nothing in the program links it.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(ZV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
