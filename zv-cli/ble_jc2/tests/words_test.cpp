// The setting words, the legacy record's field words and files, and the session's macro arguments, with their exact error texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <zv/cli/ble_jc2/shared.hpp>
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
  EXPECT_EQ(jc2::mapping_cache_name(std::nullopt), "default");
  EXPECT_EQ(jc2::mapping_cache_name("AbC-1"), "AbC-1");
  EXPECT_EQ(jc2::imu_aim_target_name(0xFF), "both");
  EXPECT_EQ(jc2::imu_aim_target_name(1), "unknown");
  EXPECT_EQ(jc2::imu_aim_target_name(4), "unknown");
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
