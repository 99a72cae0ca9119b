#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/mock/family.hpp>

namespace mock_test {

namespace {

TEST(MockPlaceholder, SaysWhatItWouldDo) {
  namespace mock = zv::cli::commands::mock;
  asio::io_context io;
  const zv::cli::app::Context text(io.get_executor(), false);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mock::run_ondrel(mock::Ondrel{"ZV-MOCK", std::nullopt, "a.json", "sess"}, text), 1);
  EXPECT_EQ(mock::run_app(mock::App{}, text), 1);
  const auto o = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(o.find("  data source: file(a.json)"), std::string::npos) << "the file wins over the perception session";
  EXPECT_EQ(o.find("perception session"), std::string::npos);
  EXPECT_NE(o.find("Starting Mock App Central: target=(auto-scan)"), std::string::npos);
  EXPECT_NE(o.find("  latency-bench: Connect \u2192 1 Hz BLETest \u2192 RTT statistics"), std::string::npos);
  const zv::cli::app::Context json(io.get_executor(), true);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mock::run_record(mock::Record{"x", "ndjson"}, json), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "JSON mode prints nothing";
}

}  // namespace

}  // namespace mock_test
