// The setting words and the session's argument parsers, with their exact error texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <zv/cli/device_common/session_args.hpp>
#include <zv/cli/device_common/shared.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::ble {
namespace words_test {

namespace pj = zv::protocol::jc2;
using V = std::vector<std::string>;

template <class R>
std::string err(const R& r) {
  return r ? std::string("<ok>") : r.error();
}

struct WordCase {
  const char* text;
  int value;  // -1: fails
  const char* message;
};

template <class F>
void check_words(F parse, std::initializer_list<WordCase> cases) {
  for (const auto& c : cases) {
    auto r = parse(c.text);
    if (c.value >= 0) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(static_cast<int>(*r), c.value) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.message) << c.text;
    }
  }
}

TEST(Jc2Words, SettingWordsNormaliseAndShowTheNormalisedWord) {
  check_words(jc2::parse_rumble_effect, {{"SHORT", 3, ""}, {"Stop", 0, ""}, {"long", 1, ""},
                                         {"medium", -1, "unknown JC2 rumble effect: medium (use short|long|stop)"}});
  check_words(jc2::parse_jc2_side,
              {{"Both", 255, ""}, {"left", 0, ""}, {"all", -1, "unknown JC2 side: all (use left|right|both)"}});
  check_words(jc2::parse_imu_priority,
              {{"First_Active", 2, ""}, {"Left", 1, ""}, {"off", 3, ""},
               {"Middle", -1, "invalid IMU priority 'middle'. Use right, left, first-active, or none."}});
}

TEST(Jc2Words, NumbersFailWithTheStandardReasons) {
  check_words([](std::string_view t) { return jc2::parse_mask(t); },
              {{"0x1F", 31, ""}, {"0X+10", 16, ""}, {"+12", 12, ""},
               {"0x", -1, "invalid mask '0x': cannot parse integer from empty string"},
               {"0x1_0", -1, "invalid mask '0x1_0': invalid digit found in string"},
               {"0x100000000", -1, "invalid mask '0x100000000': number too large to fit in target type"}});
  check_words([](std::string_view t) { return jc2::parse_u8_option(t, "threshold"); },
              {{"+7", 7, ""}, {"256", -1, "invalid threshold '256': number too large to fit in target type"},
               {"", -1, "invalid threshold '': cannot parse integer from empty string"}});
  EXPECT_EQ(jc2::mapping_cache_name(std::nullopt), "default");
  EXPECT_EQ(jc2::mapping_cache_name("AbC-1"), "AbC-1");
  EXPECT_EQ(jc2::imu_aim_target_name(0xFF), "both");
  EXPECT_EQ(jc2::imu_aim_target_name(1), "unknown");
  EXPECT_EQ(jc2::imu_aim_target_name(4), "unknown");
}

TEST(SessionMappingSet, ScanAndApply) {
  auto a = session::parse_mapping_set_args(V{"--left-stick", "--right-stick", "on"});
  EXPECT_EQ(err(a), "unknown jc2 mapping set option: on");

  struct Bad {
    V words;
    const char* message;
  };
  for (const auto& c : {
           Bad{{"--stick-deadzone="}, "invalid stick-deadzone '': cannot parse integer from empty string"},
           Bad{{"--stick-deadzone", "-5"}, "invalid stick-deadzone '-5': invalid digit found in string"},
           Bad{{"--stick-deadzone", "300"}, "invalid stick-deadzone '300': number too large to fit in target type"},
           Bad{{"--imu-punch-sensitivity"}, "missing value after --stab-sensitivity"},
           Bad{{"--imu-punch-sensitivity=x"}, "invalid stab-sensitivity 'x': invalid digit found in string"},
           Bad{{"--dry-run=yes"}, "unknown jc2 mapping set option: --dry-run=yes"},
       })
    EXPECT_EQ(err(session::parse_mapping_set_args(c.words)), c.message) << c.words[0];

  auto parsed = session::parse_mapping_set_args(
      V{"--stick-deadzone", "+7", "--left-imu", "ON", "--imu-priority=FIRST_ACTIVE", "--left-buttons", "0x1F",
        "--stab-sensitivity", "10", "--dry-run", "--json"});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->stick_deadzone, 7);
  EXPECT_TRUE(parsed->dry_run && parsed->json && !parsed->readback);

  auto table = pj::Jc2MappingV7Config::default_template();
  ASSERT_TRUE(session::apply_mapping_settings(table, *parsed));
  EXPECT_EQ(table.stick_deadzone_pct, 7);
  EXPECT_EQ(table.left_imu_enabled, 1);
  EXPECT_EQ(table.imu_priority, 2);
  EXPECT_EQ(table.left_button_enable_mask, 31u);
  EXPECT_EQ(table.reserved[0], 11);
  EXPECT_TRUE(table.crc_matches());

  struct Apply {
    session::SessionMappingSetArgs args;
    const char* message;
  };
  session::SessionMappingSetArgs empty_switch;
  empty_switch.left_stick = "";
  session::SessionMappingSetArgs stab;
  stab.stab_sensitivity = 11;
  session::SessionMappingSetArgs combo;
  combo.punch_combo_window_level = 0;
  session::SessionMappingSetArgs both;
  both.imu_priority = "nope";
  both.left_stick = "maybe";
  for (const auto& c : {Apply{empty_switch, "invalid left-stick value ''. Use on or off."},
                        Apply{stab,
                              "invalid IMU stab sensitivity: JC2 mapping v7 invalid named mapping: IMU stab "
                              "sensitivity must be in the range 0..10"},
                        Apply{combo,
                              "invalid IMU punch combo window level: JC2 mapping v7 invalid named mapping: IMU "
                              "punch combo window level must be in the range 1..5"},
                        Apply{both, "invalid IMU priority 'nope'. Use right, left, first-active, or none."}}) {
    auto t = pj::Jc2MappingV7Config::default_template();
    EXPECT_EQ(err(session::apply_mapping_settings(t, c.args)), c.message);
  }
  session::SessionMappingSetArgs clamp;
  clamp.stick_deadzone = 255;
  auto t = pj::Jc2MappingV7Config::default_template();
  ASSERT_TRUE(session::apply_mapping_settings(t, clamp));
  EXPECT_EQ(t.stick_deadzone_pct, 90);
  clamp.stick_deadzone = 0;
  ASSERT_TRUE(session::apply_mapping_settings(t, clamp));
  EXPECT_EQ(t.stick_deadzone_pct, 5);
  // The one-shot command's switch words have no yes/no.
  session::SessionMappingSetArgs yes;
  yes.left_stick = "Yes";
  EXPECT_EQ(err(session::apply_mapping_settings(t, yes, false)), "invalid left-stick value 'yes'. Use on or off.");
  EXPECT_TRUE(session::apply_mapping_settings(t, yes, true));
}

TEST(SessionMappingEntries, BindVectorAndButton) {
  const std::string bind_usage =
      "usage: jc2 mapping bind --target <kbm|nspro|xbox360> --source <source> --to <target> [--sensitivity "
      "<n>|--scale <n>] [--deadzone <n>] [--value <n>] [--threshold <n>] [--append] [--readback] [--dry-run]";
  const std::string vector_usage =
      "usage: jc2 mapping vector --source <left.stick.up|right.stick.left|left.dpad.up|right.a> [--x <n>|--left "
      "<n>|--right <n>] [--y <n>|--up <n>|--down <n>] [--deadzone <n>] [--append] [--readback] [--dry-run]";
  struct Bad {
    int which;  // 0 bind, 1 vector, 2 button
    V words;
    std::string message;
  };
  const auto run = [](int which, const V& w) -> std::string {
    if (which == 0) return err(session::parse_mapping_bind_args(w));
    if (which == 1) return err(session::parse_mapping_vector_args(w));
    return err(session::parse_jc2_button_args(w));
  };
  for (const auto& c : std::vector<Bad>{
           {0, {"--target", "kbm", "--source", "right.a"}, bind_usage},
           {0, {"--target", "kbm", "--source", "right.a", "--to="}, bind_usage},
           {0, {"--source", "--to", "key:a"}, "unknown jc2 mapping bind option: key:a"},
           {0, {"--wheel-delta"}, "missing value after --value"},
           {0, {"--scale", "40000"}, "invalid scale: number too large to fit in target type"},
           {0, {"--scale", "-40000"}, "invalid scale: number too small to fit in target type"},
           {0, {"--threshold", "256"}, "invalid threshold '256': number too large to fit in target type"},
           {0, {"--invert=true"}, "unknown jc2 mapping bind option: --invert=true"},
           {1, {"--source", "left.stick.up"}, vector_usage},
           {1, {"--x", "a"}, "invalid x component: invalid digit found in string"},
           {1, {"--down"}, "missing value after --down"},
           {2, {}, "usage: jc2 button <source> <target> [--target kbm|nspro|xbox360] [--append] [--readback] "
                   "[--dry-run] [--param <n>]"},
           {2, {"right.a"}, "usage: jc2 button <source> <target> [options]"},
           {2, {"right.a", "key:a", "key:b"}, "unexpected jc2 button argument: key:b"},
           {2, {"right.a", "key:a", "--json"}, "unknown jc2 button option: --json"},
           {2, {"right.a", "key:a", "--param="}, "invalid param '': cannot parse integer from empty string"},
           {2, {"right.a", "--target"}, "missing value after --target"},
       })
    EXPECT_EQ(run(c.which, c.words), c.message) << c.words.size();

  auto bind = session::parse_mapping_bind_args(
      V{"--target", "kbm", "--source", "right.a", "--to", "key:a", "--wheel-delta=-3", "--scale=+50", "--json"});
  ASSERT_TRUE(bind) << bind.error();
  EXPECT_EQ(bind->value, -3);
  EXPECT_EQ(bind->scale, 50);
  EXPECT_TRUE(bind->json);

  auto vec = session::parse_mapping_vector_args(V{"--source", "left.stick.up", "--x", "0", "--target="});
  ASSERT_TRUE(vec) << vec.error();
  EXPECT_EQ(vec->target, "");
  auto vec2 = session::parse_mapping_vector_args(V{"--source", "left.stick.up", "--left", "5", "--right", "5"});
  ASSERT_TRUE(vec2);
  EXPECT_EQ(session::parse_mapping_vector_args(V{"--source", "x", "--y", "1"})->target, "kbm");

  auto button = session::parse_jc2_button_args(V{"right.a", "key:a", "--target=nspro", "--param", "3", "--append"});
  ASSERT_TRUE(button) << button.error();
  EXPECT_EQ(button->source, "right.a");
  EXPECT_EQ(button->target, "key:a");
  EXPECT_EQ(button->target_device, "nspro");
  EXPECT_EQ(button->param, 3);
  EXPECT_TRUE(button->append);
  auto dash = session::parse_jc2_button_args(V{"--odd", "-"});
  ASSERT_TRUE(dash);
  EXPECT_EQ(dash->source, "--odd");
  EXPECT_EQ(dash->target, "-");
}

std::string read_back(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TempDir {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zv-jc2-words-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { std::filesystem::create_directories(dir); }
  ~TempDir() { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
};

TEST(SessionMappingFiles, PresetResetFileAndSetMapping) {
  EXPECT_EQ(session::parse_mapping_preset_args(V{})->name, "default");
  EXPECT_TRUE(session::parse_mapping_preset_args(V{"default", "--dry-run"})->dry_run);
  EXPECT_EQ(err(session::parse_mapping_preset_args(V{"a", "b"})), "unknown preset option: b");
  EXPECT_EQ(err(session::parse_mapping_preset_args(V{"--force"})), "unknown preset option: --force");
  EXPECT_EQ(session::parse_mapping_preset_args(V{"-"})->name, "-");
  auto flags = session::parse_readback_json_flags(V{"--readback", "--json"});
  EXPECT_TRUE(flags->readback && flags->json);
  EXPECT_EQ(err(session::parse_readback_json_flags(V{"now"})), "unknown option: now");

  EXPECT_TRUE(session::parse_mapping_file_arg(V{"map.json", "--dry-run"}, true)->dry_run);
  EXPECT_EQ(err(session::parse_mapping_file_arg(V{"map.json", "--dry-run"}, false)),
            "unknown mapping file option: --dry-run");
  EXPECT_EQ(err(session::parse_mapping_file_arg(V{}, false)), "missing --file <path>");
  EXPECT_EQ(err(session::parse_mapping_file_arg(V{"a.json", "b.json"}, false)), "unknown mapping file option: b.json");
  EXPECT_EQ(session::parse_mapping_file_arg(V{"a.json", "--file", "b.json"}, false)->path, "b.json");
  EXPECT_EQ(session::parse_mapping_file_arg(V{"--file="}, false)->path, "");
  EXPECT_EQ(session::parse_mapping_file_arg(V{"-", "--json"}, false)->path, "-");
  EXPECT_EQ(err(session::parse_mapping_file_arg(V{"--file"}, true)), "missing value after --file");

  TempDir tmp;
  const auto obj = tmp.file("p.json", R"({"km_a_keycode": 9, "flag": true})");
  const auto arr = tmp.file("a.json", "[1, 2]");
  const auto empty_obj = tmp.file("e.json", "{}");
  EXPECT_EQ(err(session::parse_set_mapping_args(V{})), "no mapping patch fields supplied");
  EXPECT_EQ(err(session::parse_set_mapping_args(V{"--file", empty_obj})), "no mapping patch fields supplied");
  EXPECT_EQ(err(session::parse_set_mapping_args(V{"--field", "km_a_keycode"})),
            "Invalid --field format: 'km_a_keycode'. Expected name=value.");
  EXPECT_EQ(err(session::parse_set_mapping_args(V{"--json"})), "unknown set-mapping argument: --json");
  EXPECT_EQ(err(session::parse_set_mapping_args(V{"--file", arr})), "Mapping patch '" + arr + "' must be a JSON object");
  EXPECT_EQ(err(session::parse_set_mapping_args(V{"--file"})), "missing path after --file");
  EXPECT_EQ(err(session::parse_set_mapping_args(V{"--field"})), "missing value after --field");
  EXPECT_NE(err(session::parse_set_mapping_args(V{"--file", tmp.file("bad.json", "")})).find("Invalid JSON in '"),
            std::string::npos);
  EXPECT_NE(err(session::parse_set_mapping_args(V{"--file", (tmp.dir / "none.json").string()}))
                .find("Failed to read '"),
            std::string::npos);

  auto same1 = session::parse_set_mapping_args(V{"km_a_keycode=8"});
  auto same2 = session::parse_set_mapping_args(V{"--field", "km_a_keycode=8"});
  ASSERT_TRUE(same1 && same2);
  EXPECT_EQ(*same1, *same2);
  auto later = session::parse_set_mapping_args(V{"--field", "a=1", "--field=a=2", "km_a_keycode=1", "--file=" + obj});
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ((*later)["a"], 2);
  EXPECT_EQ((*later)["km_a_keycode"], 9) << "a file after an assignment overrides it";
  EXPECT_EQ((*later)["flag"], true);
}

TEST(Jc2MappingFields, ValuesBecomeNumbersOnlyWhenWholeIntegers) {
  auto fields = jc2::parse_mapping_fields(V{"km_a_keycode=8", "b=+7", "c=-3", "d=-0", "e=0x1F", "f=1.5", "g=true",
                                            "h= 8", "i=99999999999999999999", "j=", "=5", "k=b=c", "m=1", "m=2",
                                            "n=18446744073709551615", "o=-9223372036854775808", "p=+", "q=-"});
  ASSERT_TRUE(fields) << fields.error();
  const nlohmann::json expected = {
      {"km_a_keycode", 8}, {"b", 7}, {"c", -3}, {"d", 0}, {"e", "0x1F"}, {"f", "1.5"}, {"g", "true"}, {"h", " 8"},
      {"i", "99999999999999999999"}, {"j", ""}, {"", 5}, {"k", "b=c"}, {"m", 2},
      {"n", 18446744073709551615ull}, {"o", std::numeric_limits<std::int64_t>::min()}, {"p", "+"}, {"q", "-"}};
  EXPECT_EQ(*fields, expected);
  EXPECT_EQ(err(jc2::parse_mapping_fields(V{"a=1", "nothing"})), "Invalid --field format: 'nothing'. Expected name=value.");

  TempDir tmp;
  const auto arr = tmp.file("a.json", "[1, 2]");
  EXPECT_TRUE(jc2::read_mapping_json_file(arr));
  EXPECT_EQ(err(jc2::read_mapping_patch_file(arr)), "Mapping patch '" + arr + "' must be a JSON object");
}

}  // namespace words_test
}  // namespace zv::cli::commands::ble

namespace zv::cli::commands::ble {
namespace words_test {

TEST(Jc2MappingCache, WritesWholeFilesAndReportsFailures) {
  TempDir tmp;
  const auto data = tmp.dir / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  auto saved = jc2::save_mapping_cache("default", nlohmann::json{{"km_a_keycode", 8}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_back(data / "zentravoke" / "jc2-mapping-default.json"), "{\n  \"km_a_keycode\": 8\n}");
  // No temporary is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data / "zentravoke"), {}), 1);
  // An id that would leave the folder is refused; a folder that cannot be made is reported.
  EXPECT_FALSE(jc2::save_mapping_cache("../x", nlohmann::json::object()));
  const auto blocker = tmp.file("blocker", "");
  ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  EXPECT_FALSE(jc2::save_mapping_cache("default", nlohmann::json::object()));
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace words_test
}  // namespace zv::cli::commands::ble
