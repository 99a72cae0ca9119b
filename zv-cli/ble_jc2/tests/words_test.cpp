// The setting words and the session's IMU and macro argument parsers, with their exact error texts.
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
  check_words(jc2::parse_imu_aim_mode, {{"TOGGLE", 1, ""}, {"Switch", 1, ""}, {"pressed", 0, ""},
                                        {"Tap", -1, "unknown IMU aim mode 'tap' (use hold or toggle)"},
                                        {"", -1, "unknown IMU aim mode '' (use hold or toggle)"}});
  check_words(jc2::parse_imu_aim_side,
              {{"first_active", 2, ""}, {"L", 1, ""}, {"auto", 2, ""},
               {"up", -1, "unknown IMU aim side 'up' (use right, left, or first-active)"}});
  check_words(jc2::parse_imu_aim_target,
              {{"Nintendo_Switch", 2, ""}, {"ALL", 255, ""}, {"xinput", 3, ""},
               {"ps5", -1, "unknown IMU aim target 'ps5' (use both, nspro, or xbox360)"}});
  check_words(jc2::parse_imu_gesture_channel,
              {{"Legacy_Punch", 1, ""}, {"CHANNEL_2", 2, ""}, {"stab", 2, ""},
               {"3", -1, "unknown IMU gesture channel '3' (use 1/legacy-punch or 2/directional)"},
               {"", -1, "unknown IMU gesture channel '' (use 1/legacy-punch or 2/directional)"},
               {"Stab ", -1, "unknown IMU gesture channel 'stab ' (use 1/legacy-punch or 2/directional)"}});
  check_words(jc2::parse_rumble_effect, {{"SHORT", 3, ""}, {"Stop", 0, ""}, {"long", 1, ""},
                                         {"medium", -1, "unknown JC2 rumble effect: medium (use short|long|stop)"}});
  check_words(jc2::parse_jc2_side,
              {{"Both", 255, ""}, {"left", 0, ""}, {"all", -1, "unknown JC2 side: all (use left|right|both)"}});
  check_words([](std::string_view t) { return jc2::parse_switch("invert-x", t); },
              {{"Enabled", 1, ""}, {"no", 0, ""}, {"maybe", -1, "unknown invert-x value 'maybe' (use on or off)"}});
  check_words(jc2::parse_imu_priority,
              {{"First_Active", 2, ""}, {"Left", 1, ""}, {"off", 3, ""},
               {"Middle", -1, "invalid IMU priority 'middle'. Use right, left, first-active, or none."}});
}

TEST(Jc2Words, NumbersFailWithTheStandardReasons) {
  check_words(jc2::parse_imu_aim_sensitivity,
              {{"+3", 3000, ""}, {"1", 2000, ""}, {"5", 4000, ""},
               {"0", -1, "sensitivity must be in the range 1..5 (default level 3 maps to scale 3000)"},
               {"6", -1, "sensitivity must be in the range 1..5 (default level 3 maps to scale 3000)"},
               {"-3", -1, "invalid digit found in string"}, {"", -1, "cannot parse integer from empty string"},
               {"300", -1, "number too large to fit in target type"}});
  check_words([](std::string_view t) { return jc2::parse_mask(t); },
              {{"0x1F", 31, ""}, {"0X+10", 16, ""}, {"+12", 12, ""},
               {"0x", -1, "invalid mask '0x': cannot parse integer from empty string"},
               {"0x1_0", -1, "invalid mask '0x1_0': invalid digit found in string"},
               {"0x100000000", -1, "invalid mask '0x100000000': number too large to fit in target type"}});
  EXPECT_EQ(err(jc2::parse_i16("-40000")), "number too small to fit in target type");

  struct Mouse {
    const char* text;
    std::optional<std::uint8_t> level;
    const char* message;
  };
  for (const auto& c : {Mouse{"INHERIT", std::nullopt, nullptr}, Mouse{"Mapping", std::nullopt, nullptr},
                        Mouse{"+7", 7, nullptr}, Mouse{"010", 10, nullptr},
                        Mouse{"11", {}, "IMU mouse sensitivity must be in the range 0..10 or inherit"},
                        Mouse{"300", {}, "number too large to fit in target type"},
                        Mouse{"-1", {}, "invalid digit found in string"},
                        Mouse{" 5", {}, "invalid digit found in string"},
                        Mouse{"", {}, "cannot parse integer from empty string"}}) {
    auto r = jc2::parse_imu_mouse_sensitivity(c.text);
    if (c.message) {
      EXPECT_EQ(err(r), c.message) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, c.level) << c.text;
    }
  }
  EXPECT_EQ(jc2::mapping_cache_name(std::nullopt), "default");
  EXPECT_EQ(jc2::mapping_cache_name("AbC-1"), "AbC-1");
  EXPECT_EQ(jc2::imu_aim_target_name(0xFF), "both");
  EXPECT_EQ(jc2::imu_aim_target_name(1), "unknown");
  EXPECT_EQ(jc2::imu_aim_target_name(4), "unknown");
}

TEST(SessionImuArgs, AimOptionsEditTheQueriedRecord) {
  pj::ImuAimConfig r;
  r.flags = 0x07;  // both inverts on, a third bit kept
  auto rb = session::parse_imu_aim_args(r, V{"--sensitivity", "2", "--scale-x=1234", "--invert-y", "on", "--deadzone",
                                             "90", "--anti-deadzone", "0", "--imu=first_active", "--readback"});
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_TRUE(*rb);
  EXPECT_EQ(r.scale_x, 1234);
  EXPECT_EQ(r.scale_y, 2500);
  EXPECT_EQ(r.flags, 0x06) << "the invert flag no option names is turned off, the third bit kept";
  EXPECT_EQ(r.deadzone_pct, 90);
  EXPECT_EQ(r.anti_deadzone, 1);
  EXPECT_EQ(r.imu_side, 2);

  pj::ImuAimConfig none;
  none.flags = 0x03;
  ASSERT_TRUE(session::parse_imu_aim_args(none, V{"--invert-x", "off"}));
  EXPECT_EQ(none.flags, 0x00);
  pj::ImuAimConfig later;
  later.flags = 0x00;
  ASSERT_TRUE(session::parse_imu_aim_args(later, V{"--invert-x", "on", "--invert-x", "off", "--invert-y", "on"}));
  EXPECT_EQ(later.flags, 0x02) << "a later occurrence overrides an earlier one";

  struct Bad {
    V words;
    const char* message;
  };
  for (const auto& c : {
           Bad{{"--deadzone", "91"}, "deadzone must be in the range 0..90"},
           Bad{{"--deadzone", "300"}, "number too large to fit in target type"},
           Bad{{"--anti-deadzone", "32768"}, "anti-deadzone must be in the range 0..32767"},
           Bad{{"--mode="}, "unknown IMU aim mode '' (use hold or toggle)"},
           Bad{{"--mode"}, "--mode requires a value"},
           Bad{{"--target", "--mode", "hold"}, "unknown IMU aim target '--mode' (use both, nspro, or xbox360)"},
           Bad{{"toggle"}, "unknown imu-aim option 'toggle'"},
           Bad{{"--Mode", "hold"}, "unknown imu-aim option '--Mode'"},
           Bad{{"--sensitivity-y", "6"}, "sensitivity must be in the range 1..5 (default level 3 maps to scale 3000)"},
           Bad{{"--scale-x", "-40000"}, "number too small to fit in target type"},
       }) {
    pj::ImuAimConfig rec;
    EXPECT_EQ(err(session::parse_imu_aim_args(rec, c.words)), c.message) << c.words[0];
  }
  pj::ImuAimConfig rec;
  ASSERT_TRUE(session::parse_imu_aim_args(rec, V{"--anti-deadzone", "32767", "--scale-y", "-2000"}));
  EXPECT_EQ(rec.anti_deadzone, 32768);
  EXPECT_EQ(rec.scale_y, -2000);
}

TEST(SessionImuArgs, MouseKeepsUnnamedInvertBits) {
  pj::ImuMouseConfig r;
  r.flags = 0x01;
  r.sensitivity = 4;
  auto rb = session::parse_imu_mouse_args(r, V{"--invert-y", "on", "--sensitivity", "default"});
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_FALSE(*rb);
  EXPECT_EQ(r.flags, 0x03);
  EXPECT_EQ(r.sensitivity, 255);
  ASSERT_TRUE(session::parse_imu_mouse_args(r, V{"--sensitivity=10"}));
  EXPECT_EQ(r.sensitivity, 10);
  EXPECT_EQ(err(session::parse_imu_mouse_args(r, V{"--sensitivity", "11"})),
            "IMU mouse sensitivity must be in the range 0..10 or inherit");
  EXPECT_EQ(err(session::parse_imu_mouse_args(r, V{"--target", "both"})), "unknown imu-mouse option '--target'");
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
  EXPECT_EQ(jc2::read_mapping_json_file(arr), nlohmann::json::array({1, 2})) << "any JSON value";
  EXPECT_EQ(err(jc2::read_mapping_patch_file(arr)), "Mapping patch '" + arr + "' must be a JSON object");
  const auto brace = tmp.file("brace.json", "{");
  EXPECT_TRUE(err(jc2::read_mapping_json_file(brace)).starts_with("Invalid JSON in '" + brace + "': "))
      << err(jc2::read_mapping_json_file(brace));
  const auto missing = (tmp.dir / "none.json").string();
  EXPECT_EQ(err(jc2::read_mapping_json_file(missing)), "Failed to read '" + missing + "': No such file or directory");
}

TEST(SessionMacroSet, OptionsDefaultsAndErrors) {
  const std::string usage = "usage: macro set <name> --trigger <native> --tap <native>";
  struct Bad {
    V words;
    std::string message;
  };
  for (const auto& c : std::vector<Bad>{
           {{}, usage},
           {{"--trigger", "right.a"}, usage},
           {{"m", "--tap", "key:a"}, "macro set requires --trigger <native>"},
           {{"m", "--trigger", "right.a", "--trigger"}, "macro set requires --trigger <native>"},
           {{"m", "n"}, "unexpected macro set argument: n"},
           {{"m", "--json"}, "unknown macro set option: --json"},
           {{"m", "--dry-run=yes"}, "unknown macro set option: --dry-run=yes"},
           {{"m", "--tap-ms", "65536"}, "number too large to fit in target type"},
           {{"m", "--deadzone", "256"}, "number too large to fit in target type"},
           {{"m", "--threshold", "-1"}, "invalid digit found in string"},
           {{"m", "--gap-ms="}, "cannot parse integer from empty string"},
           {{"m", "--trigger", "right.a", "--tap"}, "--tap requires a value"},
       })
    EXPECT_EQ(err(session::parse_macro_set_args(c.words)), c.message) << (c.words.empty() ? "" : c.words.back());

  auto a = session::parse_macro_set_args(V{"m", "--trigger", "right.a"});
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->tap.empty());
  EXPECT_EQ(a->target, "kbm");
  EXPECT_EQ(a->on, "press");
  EXPECT_EQ(std::tuple(a->tap_ms, a->gap_ms, a->hold_ms), std::tuple(40, 20, 500));

  auto b = session::parse_macro_set_args(V{"--tap", "a", "-name", "--tap=b", "--trigger=x", "--on", "--dry-run",
                                           "--deadzone", "+7", "--tap-ms", "65535", "--tap=", "--passthrough"});
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->name, "-name");
  EXPECT_EQ(b->tap, (V{"a", "b", ""}));
  EXPECT_EQ(b->on, "--dry-run");
  EXPECT_FALSE(b->dry_run);
  EXPECT_EQ(b->deadzone, 7);
  EXPECT_EQ(b->tap_ms, 65535);
  EXPECT_TRUE(b->passthrough);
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
