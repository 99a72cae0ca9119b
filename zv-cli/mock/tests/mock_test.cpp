#include <gtest/gtest.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/mock/family.hpp>

namespace mock_test {

namespace {

namespace out = zv::cli::output;

TEST(MockPlaceholder, SaysWhatItWouldDo) {
  namespace mock = zv::cli::commands::mock;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mock::run_ondrel(mock::Ondrel{"ZV-MOCK", std::nullopt, "a.json", "sess"}), 1);
  EXPECT_EQ(mock::run_app(mock::App{}), 1);
  const auto o = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(o.find("  data source: file(a.json)"), std::string::npos) << "the file wins over the perception session";
  EXPECT_EQ(o.find("perception session"), std::string::npos);
  EXPECT_NE(o.find("Starting Mock App Central: target=(auto-scan)"), std::string::npos);
  EXPECT_NE(o.find("  latency-bench: Connect \u2192 1 Hz BLETest \u2192 RTT statistics"), std::string::npos);
  out::set_json_mode(true);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mock::run_record(mock::Record{"x", "ndjson"}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "JSON mode prints nothing";
  out::set_json_mode(false);
}

}  // namespace

}  // namespace mock_test
