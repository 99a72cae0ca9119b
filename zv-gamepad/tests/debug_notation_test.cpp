#include <gtest/gtest.h>

#include <zv/core/debug.hpp>
#include <zv/gamepad/macro_plan.hpp>

namespace debug_notation_test {

namespace {

TEST(DebugNotation, Errors) {
  using zv::gamepad::GamepadError;
  struct Case {
    std::string text;
    const char* notation;
  };
  const Case cases[] = {
      {zv::core::to_debug(GamepadError::invalid_mode("pad")), "InvalidMode(\"pad\")"},
      {zv::core::to_debug(GamepadError::empty_plan()), "EmptyPlan"},
      {zv::core::to_debug(GamepadError::kbm_mode()), "KbmMode"},
      {zv::core::to_debug(GamepadError::report("stick")), "Report(\"stick\")"},
      {zv::core::to_debug(GamepadError::invalid_hex("zz")), "InvalidHex(\"zz\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.notation);
}

}  // namespace

}  // namespace debug_notation_test
