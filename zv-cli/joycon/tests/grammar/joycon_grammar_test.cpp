#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zv/cli/joycon/grammar/joycon.hpp>
#include <zv/cli/testing/root_line.hpp>

namespace joycon_grammar_test {

namespace cmd = zv::cli::commands;
using zv::cli::testing::chosen;
using zv::cli::testing::expect_refused;
using zv::cli::testing::rec;
using Refusal = zv::cli::testing::LineRefusal;

TEST(JoyconFamily, Records) {
  using namespace cmd::joycon;
  auto gen1 = [](std::vector<std::string> w) {
    w.insert(w.begin(), {"joycon", "gen1", "read"});
    return rec<read_gen1_read>(w);
  };
  auto plain = gen1({});
  EXPECT_FALSE(plain.device);
  EXPECT_EQ(plain.mode, "simple");
  EXPECT_EQ(plain.count, 0u);
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"-m", "full", "-n", "20", "-d", "98-b6-e9-9b-ed-d0"},
                                             {"--mode", "full", "--count", "20", "--device", "98-b6-e9-9b-ed-d0"},
                                             {"-mfull", "-n+20", "--device=98-b6-e9-9b-ed-d0"}}) {
    auto a = gen1(words);
    EXPECT_EQ(a.device, "98-b6-e9-9b-ed-d0");
    EXPECT_EQ(a.mode, "full");
    EXPECT_EQ(a.count, 20u);
  }
  EXPECT_EQ(gen1({"-n", "4294967295"}).count, 4294967295u);
  EXPECT_EQ(chosen({"joycon", "gen1", "list"}), "joycon gen1 list");

  auto gen2 = [](std::vector<std::string> w) {
    w.insert(w.begin(), {"joycon", "gen2"});
    return w;
  };
  auto read = rec<read_gen2_read>(gen2({"read", "JC-1"}));
  EXPECT_EQ(read.id, "JC-1");
  EXPECT_EQ(read.count, 0u);
  EXPECT_EQ(read.format, "text");
  EXPECT_EQ(read.duration, 0u);
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"read", "JC-1", "-f", "json", "-n", "100", "-t", "30"},
           {"read", "--format", "json", "--count", "100", "--duration", "30", "JC-1"}}) {
    auto r = rec<read_gen2_read>(gen2(words));
    EXPECT_EQ(r.format, "json");
    EXPECT_EQ(r.count, 100u);
    EXPECT_EQ(r.duration, 30u);
  }
  auto record = rec<read_gen2_record>(gen2({"record", "JC-1", "-o", "out/jc2.ndjson"}));
  EXPECT_EQ(record.output, "out/jc2.ndjson");
  EXPECT_FALSE(record.overwrite);
  EXPECT_EQ(record.count, 0u);
  EXPECT_EQ(record.duration, 0u);
  EXPECT_TRUE(rec<read_gen2_record>(gen2({"record", "JC-1", "-o", "x", "--overwrite"})).overwrite);
  EXPECT_EQ(rec<read_gen2_target>(gen2({"connect", "AA:BB"})).id, "AA:BB");
  EXPECT_EQ(chosen(gen2({"connect", "AA:BB"})), "joycon gen2 connect");
  EXPECT_EQ(rec<read_gen2_target>(gen2({"disconnect", "AA:BB"})).id, "AA:BB");
  EXPECT_EQ(chosen(gen2({"disconnect", "AA:BB"})), "joycon gen2 disconnect");
  EXPECT_EQ(chosen(gen2({"list"})), "joycon gen2 list");
  EXPECT_EQ(chosen(gen2({"pair"})), "joycon gen2 pair");

  const Refusal refused[] = {
      {"mode in another case", {"joycon", "gen1", "read", "--mode", "Full"}, "[possible values: simple, full]"},
      {"unknown mode", {"joycon", "gen1", "read", "--mode", "raw"}, "invalid value 'raw'"},
      {"negative count", {"joycon", "gen1", "read", "--count", "-1"}, "a value is required"},
      {"count past u32", {"joycon", "gen1", "read", "-n", "4294967296"}, "4294967296 is not in 0..=4294967295"},
      {"unknown branch", {"joycon", "gen3"}, "unrecognized subcommand 'gen3'"},
      {"record without output", {"joycon", "gen2", "record", "JC-1"}, "--output <OUTPUT>"},
      {"connect without id", {"joycon", "gen2", "connect"}, "<ID>"},
      {"list takes nothing", {"joycon", "gen2", "list", "x"}, "unexpected argument 'x'"},
      {"pair takes nothing", {"joycon", "gen2", "pair", "--count", "1"}, "unexpected argument '--count'"},
      {"format outside the list", {"joycon", "gen2", "read", "x", "-f", "yaml"}, "[possible values: text, json]"},
  };
  for (const auto& c : refused) expect_refused(c);
}

}  // namespace joycon_grammar_test
