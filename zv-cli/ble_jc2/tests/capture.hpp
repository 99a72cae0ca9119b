#pragma once
// What a piece of code printed on stdout and stderr.
#include <gtest/gtest.h>

#include <string>

struct Printed {
  std::string out;
  std::string err;
};

template <class F>
Printed capture(F f) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  f();
  std::string out = ::testing::internal::GetCapturedStdout();
  return {out, ::testing::internal::GetCapturedStderr()};
}
