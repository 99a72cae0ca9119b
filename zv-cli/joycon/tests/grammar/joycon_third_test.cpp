#include <gtest/gtest.h>

#include <zv/cli/joycon/grammar/device/gen2_third_tree.hpp>

#include <zv/cli/testing/row_record.hpp>

// `joycon gen2-3rd` as the program's rows carry it.
namespace joycon_third_test {

namespace third = zv::cli::commands::joycon::third;
using Refusal = zv::cli::testing::LineRefusal;

const zv::cli::testing::RowFamily gen2_third("joycon", {"gen2-3rd"});

TEST(JoyconGen2Third, DefinitionIsSound) {
  auto faults = zv::args::check_definition(gen2_third.root());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(JoyconGen2Third, Records) {
  EXPECT_EQ(gen2_third.get<third::read_list>({"list"}).timeout, 8u);
  auto r = gen2_third.get<third::read_read>({"read", "AA"});
  EXPECT_EQ(r.id, "AA");
  EXPECT_EQ(r.side, "auto");
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.format, "text");
  EXPECT_EQ(r.duration, 0u);
  EXPECT_FALSE(r.raw);
  r = gen2_third.get<third::read_read>(
      {"read", "AA", "--side", "left", "-n", "100", "-f", "json", "-t", "30", "--raw"});
  EXPECT_EQ(r.side, "left");
  EXPECT_EQ(r.count, 100u);
  EXPECT_EQ(r.format, "json");
  EXPECT_EQ(r.duration, 30u);
  EXPECT_TRUE(r.raw);
  EXPECT_EQ(gen2_third.get<third::read_list>({"list", "-t", "18446744073709551615"}).timeout, 18446744073709551615u);

  const Refusal refused[] = {
      {"connect without id", {"connect"}, "<ID>"},
      {"side in capitals", {"connect", "X", "--side", "LEFT"}, "possible values"},
      {"count above u32", {"read", "X", "-n", "4294967296"}, "invalid value"},
      {"negative count", {"read", "X", "-n", "-1"}, "a value is required for"},
      {"no record subcommand", {"record"}, "'record'"},
  };
  for (const auto& c : refused) gen2_third.refused(c);
}

}  // namespace joycon_third_test
