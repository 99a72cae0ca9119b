# Run by CTest (cmake -P) before a test program's tests: lists the program's tests and writes
# one CTest test per test suite, so that the tests of a suite share one process. A process per
# test would pay the program's start again for every test, which in the sanitizer build costs
# more than most tests take.
#
# Input: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_NAME_PREFIX (the program's name), CTEST_FILE,
# RESULTS_DIR (where each suite's process writes its XML report, which scripts/test counts),
# SUITES_APART (comma-separated suites whose tests get a process each, named
# "<program>:<suite>.<test>").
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
string(REPLACE "," ";" apart "${SUITES_APART}")
set(runs "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST apart)
      list(APPEND runs "${suite}.*")
    endif()
  elseif(suite IN_LIST apart AND line MATCHES "^  ([^ ]+)")
    list(APPEND runs "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(filter IN LISTS runs)
  string(REGEX REPLACE "\\.\\*$" "" shown "${filter}")
  set(name "${TEST_NAME_PREFIX}:${shown}")
  string(REPLACE "/" "_" report "${shown}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " ENVIRONMENT [==[GTEST_OUTPUT=xml:${RESULTS_DIR}/${TEST_NAME_PREFIX}.${report}.xml]==])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
