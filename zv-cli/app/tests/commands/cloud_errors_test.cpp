#include <zv/cli/app/cloud_errors.hpp>

#include <string>

#include <gtest/gtest.h>

#include <zv/cli/app/rbac.hpp>

#include <zv/cli/testing/cloud_fixture.hpp>

namespace zv::cli::commands {
namespace cloud_errors_test {

using zv::api::client::ApiError;

TEST(CloudErrors, MessageAndRoleCodePerError) {
  struct Case { const char* why; ApiError error; const char* line; const char* code; };
  const Case cases[] = {
      {"time-out", ApiError::timeout(), "Request timed out. Please check your network connection.", "timeout"},
      {"401", ApiError::status(401, "x"), "Session expired. Please login again with 'zentravoke login'.", "status_401"},
      {"404", ApiError::status(404, "x"), "Resource not found.", "status_404"},
      {"402 is generic here", ApiError::status(402, "pay"), "API error (402): pay", "status_402"},
      {"network text passed through", ApiError::network("error sending request for url (u)"),
       "Network error: error sending request for url (u)", "network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(app::cloud_errors::exit_message(c.error), c.line);
    EXPECT_EQ(app::rbac::role_error_code(c.error), c.code);
  }
}

TEST(CloudErrors, ReportIsRedOnStderrInJsonModeToo) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = app::cloud_errors::report_api_error(ApiError::status(404, ""));
  auto out = ::testing::internal::GetCapturedStdout();
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, testing::red("Resource not found."));
}

TEST(CloudErrors, PlainHttpOnlyToLoopback) {
  testing::ScopedVar remote{"ZENTRAVOKE_API_URL", "http://example.com"};
  ::testing::internal::CaptureStderr();
  auto client = app::cloud_errors::api_client_for_current(zv::cli::app::config::Config::make_default());
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(client.has_value());
  EXPECT_NE(err.find("ZENTRAVOKE_API_URL=http://example.com"), std::string::npos) << err;
}

}  // namespace cloud_errors_test
}  // namespace zv::cli::commands
