# Warnings for our own code only.
function(zv_warnings target)
  # Designated initialisers that leave members at their defaults are the norm here.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers
    # g++ 12 reports these falsely at -O2 and above inside the standard library; clang (the
    # fuzz build) knows not all of them.
    "$<$<CXX_COMPILER_ID:GNU>:-Wno-error=stringop-overflow;-Wno-error=restrict;-Wno-error=array-bounds;-Wno-error=maybe-uninitialized>"
    # g++ 12 still reports a new/delete mismatch on Asio's coroutine frames once they are
    # inlined, although every file now pairs them with one allocator (see zv_asio); the one
    # place this warning is silenced.
    "$<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>")
endfunction()

# zv_library(NAME <target> [DIR <src subdir>] [PCH <file> | PCH_FROM <target>] [COROUTINES]
#            [DEPS ...] [PRIVATE_DEPS ...])
# A static library from every .cpp under DIR (default: src), public headers in include/.
# PCH_FROM uses another library's precompiled header, which must have been built with the
# same flags; one header file of ~100 MB then serves several libraries.
# COROUTINES marks a library made mostly of Asio coroutines, which the sanitizer build
# compiles unoptimised: optimising their frames under the sanitizers costs a sixth more
# compile time, and their tests wait on sockets and timers, not on the CPU.
function(zv_library)
  cmake_parse_arguments(A "COROUTINES" "NAME;DIR;PCH;PCH_FROM" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR src)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*.cpp)
  if(NOT srcs)
    # Headers only so far.
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(NOT A_PCH AND NOT A_PCH_FROM AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/pch.hpp)
    set(A_PCH src/pch.hpp)
  endif()
  if(A_PCH_FROM)
    target_precompile_headers(${A_NAME} REUSE_FROM ${A_PCH_FROM})
  elseif(A_PCH)
    target_precompile_headers(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${A_PCH})
  endif()
  zv_warnings(${A_NAME})
  if(A_COROUTINES AND ZV_SANITIZED_OPTIMISED)
    target_compile_options(${A_NAME} PRIVATE -O0)
  endif()
endfunction()

# zv_tests(NAME <exe> [DIR <tests subdir>] DEPS ...)
# One test program from every *_test.cpp under DIR (default: tests), registered with CTest.
# The working directory is the repository root; the public conformance data is in testdata/.
function(zv_tests)
  cmake_parse_arguments(A "" "NAME;DIR" "DEPS" ${ARGN})
  if(NOT ZV_BUILD_TESTS)
    return()
  endif()
  if(NOT A_DIR)
    set(A_DIR tests)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${A_NAME} ${srcs})
  zv_test_home_target()
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main nlohmann_json::nlohmann_json
                        zv_asio zv_test_home)
  # gtest, the JSON library and Asio would otherwise be parsed again for every test file; one
  # precompiled header serves every test program.
  zv_test_pch_target()
  target_precompile_headers(${A_NAME} REUSE_FROM zv_test_pch)
  zv_test_settings(${A_NAME})
  zv_test_suites(${A_NAME})
endfunction()

# Registers one CTest test per test suite of the program, listed when CTest starts (so that the
# list follows the built program without a new configure run); see cmake/gtest_suites.cmake.
function(zv_test_suites target)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${base}_suites.cmake\" OR\n"
    "     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    execute_process(COMMAND \"${CMAKE_COMMAND}\"\n"
    "      -D \"TEST_EXECUTABLE=$<TARGET_FILE:${target}>\"\n"
    "      -D \"TEST_WORKING_DIR=${PROJECT_SOURCE_DIR}\"\n"
    "      -D \"TEST_NAME_PREFIX=${target}\"\n"
    "      -D \"CTEST_FILE=${base}_suites.cmake\"\n"
    "      -D \"RESULTS_DIR=${PROJECT_BINARY_DIR}/Testing/gtest\"\n"
    "      -D \"SUITES_APART=$<JOIN:$<TARGET_PROPERTY:${target},ZV_SUITES_APART>,,>\"\n"
    "      -P \"${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake\")\n"
    "  endif()\n"
    "  include(\"${base}_suites.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# What every test program and the shared test header are compiled with; the precompiled
# header is only valid for programs built with the same flags.
function(zv_test_settings target)
  # Test sources are heavy on templates and light on run time: unoptimised and without the
  # sanitizers' instrumentation they compile in about half the time. The libraries and programs
  # under test keep the preset's sanitizers, and the test programs still link their runtimes.
  target_compile_options(${target} PRIVATE -O0 -fno-sanitize=all)
  target_compile_definitions(${target} PRIVATE
    ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata"
    ZV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  zv_warnings(${target})
endfunction()

# zv_test_suites_apart(<program> <suite>...)
# Gives each test of the named suites a process of its own instead of one for the suite: for
# suites of long end-to-end tests whose time is spent waiting (scans that last as long as they
# are told to, child programs), which then overlap with the rest of the run.
function(zv_test_suites_apart target)
  if(TARGET ${target})
    set_property(TARGET ${target} APPEND PROPERTY ZV_SUITES_APART ${ARGN})
  endif()
endfunction()

# The temporary home every test program runs with; it comes first in each program, so the
# test kit's own copy of these objects is never taken from its library.
function(zv_test_home_target)
  if(TARGET zv_test_home)
    return()
  endif()
  add_library(zv_test_home OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_home.cpp
                                  ${PROJECT_SOURCE_DIR}/zv-testkit/src/temp_home.cpp)
  target_include_directories(zv_test_home PUBLIC ${PROJECT_SOURCE_DIR}/zv-testkit/include)
  zv_warnings(zv_test_home)
endfunction()

function(zv_test_pch_target)
  if(TARGET zv_test_pch)
    return()
  endif()
  add_library(zv_test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(zv_test_pch PRIVATE GTest::gmock GTest::gtest nlohmann_json::nlohmann_json zv_asio)
  target_precompile_headers(zv_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/test_pch.hpp)
  zv_test_settings(zv_test_pch)
endfunction()

# zv_check_shared_libraries(<program>)
# Keeps the program's dynamic section to the C library, libm and the loader: a build with the
# static runtime checks it after every link, and the test build has a test for it that also
# allows what a non-static or sanitizer build needs.
function(zv_check_shared_libraries target)
  set(script ${PROJECT_SOURCE_DIR}/scripts/check-shared-libraries)
  if(ZV_STATIC_RUNTIME AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${script} $<TARGET_FILE:${target}> VERBATIM)
  endif()
  if(ZV_BUILD_TESTS)
    set(extra)
    if(NOT ZV_STATIC_RUNTIME)
      list(APPEND extra libstdc++.so. libgcc_s.so. libfmt.so.)
    endif()
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      list(APPEND extra libasan.so. libubsan.so.)
    endif()
    add_test(NAME ${target}_shared_libraries COMMAND ${script} $<TARGET_FILE:${target}> ${extra})
  endif()
endfunction()
