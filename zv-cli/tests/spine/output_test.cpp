#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>

namespace zv::cli::output {
namespace {

struct JsonModeGuard {
  explicit JsonModeGuard(bool on) { set_json_mode(on); }
  ~JsonModeGuard() { set_json_mode(false); }
};

TEST(ConsoleOutput, GatedLinesAreSilentInJsonModeMarkersAreNot) {
  JsonModeGuard json(true);
  ::testing::internal::CaptureStdout();
  print_green("All checks passed.");
  print_dim("x");
  print_cyan("x");
  print_yellow("x");
  print_table({"A"}, {});
  success("done");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\x1b[32m✔\x1b[39m done\n");
}

TEST(ConsoleOutput, StylesAndStreams) {
  JsonModeGuard json(false);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  print_cyan("");
  print_dim("d");
  info("i");
  print_table({"A"}, {});
  warn("w");
  error_owned("e");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "\x1b[36m\x1b[39m\n"
            "\x1b[2md\x1b[0m\n"
            "\x1b[36mℹ\x1b[39m i\n"
            "\x1b[2m(no results)\x1b[0m\n");
  EXPECT_EQ(err, "\x1b[33m!\x1b[39m w\n\x1b[31m✖\x1b[39m e\n");
}

TEST(ConsoleOutput, TableWithRowsPrintsEvenInJsonMode) {
  JsonModeGuard json(true);
  ::testing::internal::CaptureStdout();
  print_table({"A"}, {{"1"}});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "+---+\n| A |\n+===+\n| 1 |\n+---+\n");
}

TEST(ConsoleOutput, JsonValueIsPrettyWithSortedKeys) {
  nlohmann::json v = nlohmann::json::object();
  v["b"] = 1;
  v["a"] = nlohmann::json::array();
  v["c"] = std::numeric_limits<double>::infinity();
  ::testing::internal::CaptureStdout();
  print_json_value(v);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\n  \"a\": [],\n  \"b\": 1,\n  \"c\": null\n}\n");
}

}  // namespace
}  // namespace zv::cli::output
