// The shared macro operations: files (bare and wrapped, written and read back), the trigger
// texts and table, the summary, the lookup by name or id, the firmware test and the record of
// names behind the collision refusal.
#include <fstream>

#include <gtest/gtest.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/device_common/macro_cmd.hpp>

#include "../../tests/spine/temp_dir.hpp"

namespace zv::cli::commands::device_common {
namespace macro_cmd_test {

using zv::cli::testing::TempDir;
using TT = om::OndrelMacroTriggerType;

void write_text(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

Config jump_config() {
  om::MacroSpec spec;
  spec.name = "jump";
  spec.trigger = "mod.ctrl";
  spec.tap = {"key.space"};
  return *apply_macro_set(spec);
}

TEST(MacroFiles, LoadsBareAndWrappedShapesAndNamesTheFault) {
  TempDir dir;
  const Config jump = jump_config();
  const auto bare = dir.path() / "bare.json";
  const auto wrapped = dir.path() / "wrapped.json";
  write_text(bare, jump.serialize());
  write_text(wrapped, "{\"ondrel_macro\": " + jump.serialize() + ", \"version\": 1}");
  EXPECT_EQ(load_macro_config_file(bare), jump);
  EXPECT_EQ(load_macro_config_file(wrapped), jump);

  struct Case {
    std::string text;
    std::string error_part;
  };
  const Case bad[] = {
      {"{\"ondrel_macro\": null}", "invalid type: null"},
      {"{\"triggers\": []}", "missing field"},
      {"{\"version\": 1,", "EOF while parsing"},
      {"\xff\xfe{}", "UTF-8"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    write_text(bare, c.text);
    auto r = load_macro_config_file(bare);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
  EXPECT_FALSE(load_macro_config_file(dir.path() / "missing.json").has_value());
}

TEST(MacroFiles, WriteCreatesFoldersEndsWithOneNewlineAndReadsBack) {
  TempDir dir;
  Config jump = jump_config();
  jump.crc32 = 7;  // written exactly as given, stale or not
  const auto path = dir.path() / "out" / "macros" / "a.json";
  ASSERT_TRUE(write_macro_config_json(path, jump).has_value());
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(text.ends_with("}\n"));
  EXPECT_FALSE(text.ends_with("\n\n"));
  EXPECT_EQ(load_macro_config_file(path), jump);
  // Stale counts and checksum are mended by finalizing; the lists decide validity.
  auto valid = finalize_and_validate(*load_macro_config_file(path));
  ASSERT_TRUE(valid.has_value());
  EXPECT_NE(valid->crc32, 7u);
  Config broken = jump;
  broken.triggers[0].frame_count = 0;
  EXPECT_FALSE(finalize_and_validate(broken).has_value());
}

TEST(MacroPrinting, TriggerTextsAndTableRows) {
  auto trig = [](TT type, std::uint16_t id, std::uint16_t reserved = 0) {
    Trigger t;
    t.trigger_type = type;
    t.trigger_id = id;
    t.reserved = reserved;
    return t;
  };
  struct Case {
    Trigger t;
    std::string text;
  };
  const Case cases[] = {
      {trig(TT::keyboard_key, 0x2C), "key:0x2c"},     {trig(TT::keyboard_modifier, 0x01), "mod:0x01"},
      {trig(TT::mouse_button, 0x10), "mouse:0x10"},   {trig(TT::jc2_stick_dir, 0x0107, 25), "jc2.stick:0x0107:25"},
      {trig(TT::keyboard_key, 0x1234), "key:0x1234"},
      // A named source as `macro set` takes it, with the option its stored value gives.
      {trig(TT::jc2_stick_dir, 0x0001, 10), "jc2.left.stick.down --deadzone 10"},
      {trig(TT::jc2_stick_dir, 0x0001), "jc2.left.stick.down"},
      {trig(TT::jc2_button, 0x0100), "jc2.right.a"},
      {trig(TT::xbox_trigger, 0, 30), "xbox.trigger:lt --threshold 30"},
      {trig(TT::xbox_trigger, 1), "xbox.trigger:rt"},
      {trig(TT::xbox_stick_dir, 0x0103, 12), "xbox.stick:right.right --deadzone 12"},
      {trig(TT::nspro_button, 0x101), "nspro.button:minus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_trigger(c.t), c.text);
  }

  Config config = jump_config();
  config.triggers[0].activator = om::OndrelMacroActivator::hold;
  config.triggers.push_back(trig(TT::xbox_button, 0x1000));
  config.triggers.back().target_device = om::OndrelMacroTarget::xbox360;
  config.triggers.back().frame_count = 1;
  config.triggers.back().macro_id = 7;
  const std::vector<std::vector<std::string>> rows{
      {"1042", "kbm", "mod:0x01", "2", "2 frames"},
      {"7", "xbox360", format_trigger(config.triggers[1]), "1", "1 frames"}};
  EXPECT_EQ(macro_table_rows(config), rows);
}

TEST(MacroPrinting, EmptyConfigSummaryAndJsonForms) {
  ::testing::internal::CaptureStdout();
  print_macro_config(app::output::Sink(false), Config::new_empty());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\x1b[36mOndrel macro v0.12 config\x1b[39m\n"
            "\x1b[2m  triggers=0 frames=0 total_len=416 crc32=0x29315d69\x1b[0m\n"
            "\x1b[2m(no results)\x1b[0m\n");
  const Config fresh = Config::new_empty();

  // The triggers keep their record order; an empty list is [].
  EXPECT_EQ(triggers_json(fresh), "[]");
  const auto list = triggers_json(jump_config());
  EXPECT_LT(list.find("\"target_device\""), list.find("\"macro_id\""));
  ::testing::internal::CaptureStdout();
  print_macro_error("bad", app::output::Sink(true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\n  \"error\": \"bad\"\n}\n");
}

// The command's sink decides the form and the gated lines.
TEST(MacroPrinting, FollowsTheSink) {
  ::testing::internal::CaptureStdout();
  print_macro_config(app::output::Sink(false), Config::new_empty());
  const auto text = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  print_macro_config(app::output::Sink(true), Config::new_empty());
  const auto json = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(text,
            "\x1b[36mOndrel macro v0.12 config\x1b[39m\n"
            "\x1b[2m  triggers=0 frames=0 total_len=416 crc32=0x29315d69\x1b[0m\n"
            "\x1b[2m(no results)\x1b[0m\n");
  EXPECT_EQ(json, Config::new_empty().serialize() + "\n");
}

// A session started with --json still shows `macro get` and `macro list` as text: the sink
// silences the title and summary lines and keeps the table, never a JSON document.
TEST(MacroPrinting, SummaryUnderAJsonSinkIsTheTableAlone) {
  const Config jump = jump_config();
  ::testing::internal::CaptureStdout();
  print_macro_table(app::output::Sink(false), jump);
  const auto table = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  print_macro_summary(app::output::Sink(true), jump);
  const auto summary = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(table.find("Macro ID"), std::string::npos);
  EXPECT_EQ(summary, table);
  ::testing::internal::CaptureStdout();
  print_macro_summary(app::output::Sink(true), Config::new_empty());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no title, no summary, no (no results)";
}

TEST(MacroLookup, NumberFirstThenTheNamesHash) {
  Config config = Config::new_empty();
  auto add = [&](std::uint16_t id, std::uint16_t first) {
    Trigger t;
    t.macro_id = id;
    t.first_frame = first;
    config.triggers.push_back(t);
  };
  add(5, 0);
  add(om::macro_id_hash("7"), 1);  // a macro set under the name "7"
  add(1042, 2);
  add(1042, 3);
  struct Case {
    std::string name;
    std::optional<std::uint16_t> first;
  };
  const Case cases[] = {
      {"5", 0},               // the number itself
      {"+5", 0},   {"7", 1},  // no macro 7: the name's hash
      {"jump", 2},            // the first of two with one id
      {"1042", 2}, {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Trigger* t = find_macro(config, c.name);
    ASSERT_EQ(t != nullptr, c.first.has_value());
    if (t) {
      EXPECT_EQ(t->first_frame, *c.first);
    }
  }
}

TEST(MacroFirmware, VersionTokensAndTheMacroFloor) {
  struct Case {
    std::string version;
    bool supported;
  };
  const Case cases[] = {{"0.12.0", true},  {"0.12", true}, {"0.13.1", true},     {"2.0.0", true},
                        {"v0.12.0", true}, {"1.0", true},  {"0.11.9", false},    {"0.12-rc1", false},
                        {"1", false},      {"", false},    {"0.70000.1", false}, {"+0.+12", true}};
  for (const auto& c : cases) EXPECT_EQ(firmware_supports_macros(c.version), c.supported) << c.version;
  EXPECT_EQ(split_parse_tokens("v0.12.x.7"), (std::vector<std::uint16_t>{12, 7}));
}

TEST(MacroNamesRecord, RefusesASecondNameOnlyWhileTheAdapterHoldsTheId) {
  // Two names with one id: the fold of "jump" equals that of this other text.
  std::string other;
  for (int i = 0; i < 200000 && other.empty(); ++i) {
    const std::string candidate = "m" + std::to_string(i);
    if (om::macro_id_hash(candidate) == om::macro_id_hash("jump")) other = candidate;
  }
  ASSERT_FALSE(other.empty());
  const Config with_jump = jump_config();
  auto names = MacroNames::load("usb:ZV0001");
  EXPECT_FALSE(names.collision(with_jump, other).has_value()) << "nothing recorded yet";
  names.after_write(with_jump, std::string("jump"), {});
  names.save();

  auto again = MacroNames::load("usb:ZV0001");
  auto refused = again.collision(with_jump, other);
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("'jump'"), std::string::npos) << *refused;
  EXPECT_FALSE(again.collision(with_jump, "jump").has_value()) << "the same name replaces its macro";
  EXPECT_FALSE(again.collision(Config::new_empty(), other).has_value()) << "the adapter no longer holds it";
  EXPECT_FALSE(MacroNames::load("usb:ZV0002").collision(with_jump, other).has_value()) << "another adapter";

  again.forget_all();
  again.save();
  EXPECT_FALSE(MacroNames::load("usb:ZV0001").collision(with_jump, other).has_value());
}

}  // namespace macro_cmd_test
}  // namespace zv::cli::commands::device_common
