# Run by CTest (cmake -P) before a test program's tests: lists the program's tests and writes
# one CTest test per test suite, so that the tests of a suite share one process. A process per
# test would pay the program's start again for every test, which in the sanitizer build costs
# more than most tests take.
#
# Input: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_NAME_PREFIX (the program's name), CTEST_FILE,
# RESULTS_DIR (where each suite's process writes its XML report, which scripts/test counts).
# A suite's CTest name is "<program>:<suite>"; its command runs the program with
# --gtest_filter=<suite>.*. A program whose list cannot be read becomes one failing test that
# says so, rather than silently running nothing.

cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_status)

set(script "")
if(NOT listing_status EQUAL 0)
  string(APPEND script
    "add_test([==[${TEST_NAME_PREFIX}:list]==] [==[${TEST_EXECUTABLE}]==] --gtest_list_tests)\n"
    "set_tests_properties([==[${TEST_NAME_PREFIX}:list]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==])\n")
  file(WRITE "${CTEST_FILE}" "${script}")
  return()
endif()

# The listing: a suite line ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."), then its tests,
# each indented by two spaces.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  set(name "${TEST_NAME_PREFIX}:${suite}")
  string(REPLACE "/" "_" suite_file "${suite}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " ENVIRONMENT [==[GTEST_OUTPUT=xml:${RESULTS_DIR}/${TEST_NAME_PREFIX}.${suite_file}.xml]==])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
