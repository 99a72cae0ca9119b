#include <gtest/gtest.h>

#include <zv/api/client.hpp>
#include <zv/core/debug.hpp>

namespace debug_notation_test {

namespace {

TEST(DebugNotation, Errors) {
  using zv::api::client::ApiError;
  struct Case {
    std::string text;
    const char* notation;
  };
  const Case cases[] = {
      {zv::core::to_debug(ApiError::status(404, "not found")), "Status { status_code: 404, message: \"not found\" }"},
      {zv::core::to_debug(ApiError::timeout()), "Timeout"},
      {zv::core::to_debug(ApiError::network("refused")), "Network(\"refused\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.notation);
}

}  // namespace

}  // namespace debug_notation_test
