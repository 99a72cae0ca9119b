// Voice profiles and their recognition section: the strict reader, the whole writer, the
// validation order, lookups by id and phrase, edits and listings.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <zv/testkit/temp_home.hpp>
#include <zv/voice/profile.hpp>
#include <zv/voice/recognition.hpp>

namespace zv::voice::profile {
namespace profile_test {

namespace fs = std::filesystem;
namespace j = zv::core::json;
using recognizer::RecognitionConfig;

fs::path write_file(const std::string& name, const std::string& text) {
  const fs::path p = zv::testkit::test_home().path() / "profiles" / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string jump_macro = R"({"steps":[{"type":"press","buttons":["A"]}]})";

std::string profile_with(const std::string& commands, const std::string& extra = "") {
  return R"({"schema_version":1,"game":"g","device_mode":"nspro")" + extra + R"(,"fast_lane":{"commands":[)" +
         commands + "]}}";
}

std::string command(const std::string& id, const std::string& phrases, const std::string& macro = jump_macro) {
  return R"({"id":")" + id + R"(","phrases":)" + phrases + R"(,"macro":)" + macro + "}";
}

TEST(RecognitionConfig, DefaultsAreWrittenWholeAndFloatsInTheirShortestForm) {
  RecognitionConfig c;
  auto text = j::to_text(c);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"backend":"external","model_id":"sherpa-onnx-kws-zipformer-zh-en-3M-2025-12-20","model_dir":null,)"
            R"("keywords_file":null,"keywords_score":1.5,"keywords_threshold":0.35,"max_active_paths":4,)"
            R"("num_trailing_blanks":1,"num_threads":1,"provider":"cpu","modeling_unit":"cjkchar",)"
            R"("bpe_vocab":null,"prefer_int8":false})");
  auto two = j::read<RecognitionConfig>(R"({"keywords_score": 2})");
  ASSERT_TRUE(two);
  EXPECT_NE(j::to_text(*two)->find(R"("keywords_score":2.0)"), std::string::npos);
  auto array_form = j::read<RecognitionConfig>(R"(["sherpa_kws", "m"])");
  ASSERT_TRUE(array_form) << array_form.error().message();
  EXPECT_EQ(array_form->backend, recognizer::RecognitionBackend::sherpa_kws);
  EXPECT_EQ(array_form->model_id, "m");
  EXPECT_EQ(array_form->num_threads, 1);
  EXPECT_EQ(recognizer::field_from_name("prefer_int8"), 12u);
  EXPECT_EQ(recognizer::field_from_name("other"), std::nullopt);
}

TEST(RecognitionConfig, ValidationReportsTheFirstFailingCheck) {
  struct Case {
    const char* why;
    const char* json;
    const char* error;  // nullptr: valid
  };
  const Case cases[] = {
      {"threshold 1 is inside", R"({"keywords_threshold": 1})", nullptr},
      {"no trailing blanks is fine", R"({"num_trailing_blanks": 0})", nullptr},
      {"threshold above 1", R"({"keywords_threshold": 1.01})",
       "recognition.keywords_threshold must be between 0 and 1"},
      {"threshold below 0", R"({"keywords_threshold": -0.01})",
       "recognition.keywords_threshold must be between 0 and 1"},
      {"score 0", R"({"keywords_score": 0})", "recognition.keywords_score must be greater than 0"},
      {"no active paths", R"({"max_active_paths": 0})", "recognition.max_active_paths must be greater than 0"},
      {"negative blanks", R"({"num_trailing_blanks": -1})", "recognition.num_trailing_blanks must be non-negative"},
      {"no threads", R"({"num_threads": 0})", "recognition.num_threads must be greater than 0"},
      {"score wins over threads", R"({"keywords_score": 0, "num_threads": 0})",
       "recognition.keywords_score must be greater than 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto config = j::read<RecognitionConfig>(c.json);
    ASSERT_TRUE(config) << config.error().message();
    auto v = config->validate();
    if (!c.error) {
      EXPECT_TRUE(v);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), VoiceError::invalid_profile(c.error));
    }
  }
  auto frac = j::read<RecognitionConfig>(R"({"num_threads": 2.0})");
  EXPECT_FALSE(frac) << "a fraction is a JSON error, not a validation failure";
  auto hyphen = j::read<RecognitionConfig>(R"({"backend": "sherpa-kws"})");
  ASSERT_FALSE(hyphen);
  EXPECT_NE(hyphen.error().text.find("`expected`, `external`, `sherpa_kws`, `asr`"), std::string::npos)
      << hyphen.error().text;
}

TEST(VoiceProfile, AMinimalFileLoadsWithDefaultsAndIsSavedWhole) {
  auto p = write_file("minimal.json", R"({"schema_version":1,"game":"g","device_mode":"xbox360","other":[1,2]})");
  auto profile = VoiceProfile::load(p);
  ASSERT_TRUE(profile) << profile.error().message();
  EXPECT_EQ(profile->device_mode, GamepadMode::Xbox360);
  EXPECT_EQ(profile->audio.sample_rate, 16000u);
  const fs::path out = zv::testkit::test_home().path() / "profiles" / "new" / "deeper" / "saved.json";
  ASSERT_TRUE(profile->save(out));
  EXPECT_EQ(read_file(out), R"({
  "schema_version": 1,
  "game": "g",
  "device_mode": "xbox360",
  "audio": {
    "source": "default",
    "sample_rate": 16000
  },
  "recognition": {
    "backend": "external",
    "model_id": "sherpa-onnx-kws-zipformer-zh-en-3M-2025-12-20",
    "model_dir": null,
    "keywords_file": null,
    "keywords_score": 1.5,
    "keywords_threshold": 0.35,
    "max_active_paths": 4,
    "num_trailing_blanks": 1,
    "num_threads": 1,
    "provider": "cpu",
    "modeling_unit": "cjkchar",
    "bpe_vocab": null,
    "prefer_int8": false
  },
  "smart_lane": {
    "ptt": [],
    "apply": "confirm"
  },
  "fast_lane": {
    "commands": []
  }
}
)");
}

TEST(VoiceProfile, CommandsRoundTripWithNullsAndTheMacroInDeclaredOrder) {
  auto p = write_file(
      "cmd.json",
      profile_with(R"({"id":"jump","phrases":["Jump"],"threshold":0.62,)"
                   R"("macro":{"interrupt_policy":null,"steps":[{"buttons":["A"],"type":"press","hold_ms":50}]}},)"
                   R"({"id":"dash","phrases":["dash"],"threshold":null,"cooldown_ms":300,)"
                   R"("macro":{"id":"m","steps":[{"type":"wait","ms":5}]}})",
                   R"(,"smart_lane":{"ptt":[{"source":"kbd","key":null}]})"));
  auto profile = VoiceProfile::load(p);
  ASSERT_TRUE(profile) << profile.error().message();
  auto command_text = command_to_pretty_json(profile->fast_lane.commands[0]);
  ASSERT_TRUE(command_text);
  EXPECT_EQ(*command_text, R"({
  "id": "jump",
  "phrases": [
    "Jump"
  ],
  "threshold": 0.62,
  "cooldown_ms": null,
  "macro": {
    "id": null,
    "steps": [
      {
        "type": "press",
        "buttons": [
          "A"
        ],
        "dpad": null,
        "hold_ms": 50
      }
    ],
    "cooldown_ms": null,
    "interrupt_policy": null
  }
})");
  auto whole = profile->to_pretty_json();
  ASSERT_TRUE(whole);
  EXPECT_NE(whole->find(R"("key": null,
        "button": null,
        "behavior": "reserved")"),
            std::string::npos)
      << *whole;
  // Saved and read back: the same profile.
  const fs::path again = zv::testkit::test_home().path() / "profiles" / "again.json";
  ASSERT_TRUE(profile->save(again));
  auto reread = VoiceProfile::load(again);
  ASSERT_TRUE(reread) << reread.error().message();
  EXPECT_EQ(*reread, *profile);
}

TEST(VoiceProfile, ReadingAndValidationFailures) {
  struct Case {
    const char* why;
    std::string text;
    VoiceError::Kind kind;
    std::string text_start;  // the error text begins with it
  };
  const std::vector<Case> cases = {
      {"schema 2", R"({"schema_version":2,"game":"g","device_mode":"nspro"})", VoiceError::Kind::invalid_profile,
       "unsupported schema_version 2"},
      {"negative schema", R"({"schema_version":-1,"game":"g","device_mode":"nspro"})", VoiceError::Kind::json,
       "invalid value"},
      {"fractional schema", R"({"schema_version":1.5,"game":"g","device_mode":"nspro"})", VoiceError::Kind::json,
       "invalid type"},
      {"kbm is no gamepad mode", R"({"schema_version":1,"game":"g","device_mode":"kbm"})", VoiceError::Kind::json,
       "unknown variant `kbm`"},
      {"mode in capitals", R"({"schema_version":1,"game":"g","device_mode":"NSPRO"})", VoiceError::Kind::json,
       "unknown variant"},
      {"member twice", R"({"schema_version":1,"game":"g","game":"h","device_mode":"nspro"})", VoiceError::Kind::json,
       "duplicate field `game`"},
      {"text after the value", R"({"schema_version":1,"game":"g","device_mode":"nspro"} x)", VoiceError::Kind::json,
       "trailing characters"},
      {"sample rate beyond u32", profile_with("", R"(,"audio":{"sample_rate":4294967296})"), VoiceError::Kind::json,
       "invalid value"},
      {"game missing", R"({"schema_version":1,"device_mode":"nspro"})", VoiceError::Kind::json, "missing field `game`"},
      {"fractional cooldown",
       profile_with(R"({"id":"a","phrases":["a"],"cooldown_ms":1.5,"macro":)" + jump_macro + "}"),
       VoiceError::Kind::json, "invalid type"},
      {"command array of four", profile_with(R"(["a",["a"],null,null])"), VoiceError::Kind::json, "invalid length 4"},
      {"recognition out of range", profile_with("", R"(,"recognition":{"num_threads":0})"),
       VoiceError::Kind::invalid_profile, "recognition.num_threads must be greater than 0"},
      {"blank id", profile_with(command("  ", R"(["a"])")), VoiceError::Kind::invalid_profile, "command id is empty"},
      {"same id twice", profile_with(command("a", R"(["a"])") + "," + command("a", R"(["b"])")),
       VoiceError::Kind::invalid_profile, "duplicate command id 'a'"},
      {"ids differing in case are two", profile_with(command("a", R"(["x"])") + "," + command("A", R"([" X "])")),
       VoiceError::Kind::invalid_profile, "duplicate phrase ' X '"},
      {"no phrases", profile_with(command("a", "[]")), VoiceError::Kind::invalid_profile, "command 'a' has no phrases"},
      {"blank phrase", profile_with(command("a", R"(["ok", " "])")), VoiceError::Kind::invalid_profile,
       "command 'a' has an empty phrase"},
      {"macro without steps", profile_with(command("a", R"(["a"])", R"({"steps":[]})")),
       VoiceError::Kind::invalid_profile, "macro plan has no steps"},
      {"unknown button", profile_with(command("a", R"(["a"])", R"({"steps":[{"type":"press","buttons":["Q9"]}]})")),
       VoiceError::Kind::invalid_profile, "report build failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = write_file("bad.json", c.text);
    auto profile = VoiceProfile::load(p);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().kind(), c.kind) << profile.error().message();
    EXPECT_TRUE(profile.error().text().starts_with(c.text_start)) << profile.error().message();
  }
  auto array_command =
      VoiceProfile::load(write_file("array.json", profile_with(R"(["a",["a"],null,null,)" + jump_macro + "]")));
  EXPECT_TRUE(array_command) << array_command.error().message();
  auto dir = VoiceProfile::load(zv::testkit::test_home().path() / "profiles");
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().message().starts_with("io: ")) << dir.error().message();
  auto missing = VoiceProfile::load(zv::testkit::test_home().path() / "no-such.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "io: No such file or directory");
}

TEST(VoiceProfile, LoadOrDefaultTouchesNothingForAMissingFile) {
  const fs::path missing = zv::testkit::test_home().path() / "profiles" / "absent" / "p.json";
  auto p = VoiceProfile::load_or_default(missing, GamepadMode::Xbox360);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, VoiceProfile::default_for(GamepadMode::Xbox360));
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  auto broken = VoiceProfile::load_or_default(write_file("broken.json", "{"), GamepadMode::NsPro);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), VoiceError::Kind::json);
}

VoiceProfile two_commands() {
  auto p = VoiceProfile::load(write_file(
      "two.json", profile_with(command("jump", R"(["Jump", "hop"])") + "," + command("dash", R"(["dash"])"))));
  EXPECT_TRUE(p) << p.error().message();
  return *p;
}

TEST(VoiceProfile, LookupsByIdAndPhrase) {
  auto p = two_commands();
  EXPECT_EQ(p.find_command("jump")->id, "jump");
  EXPECT_EQ(p.find_command("Jump"), nullptr) << "ids compare byte for byte";
  EXPECT_EQ(p.find_command_by_phrase("  JUMP \t")->id, "jump");
  EXPECT_EQ(p.find_command_by_phrase("Ju"), nullptr) << "no partial match";
  EXPECT_EQ(p.find_command_by_phrase("HOP")->id, "jump");
}

TEST(VoiceProfile, EditsChangeFirstThenValidate) {
  auto p = two_commands();
  ASSERT_TRUE(p.add_phrase("dash", "  Sprint Now "));
  EXPECT_EQ(p.find_command("dash")->phrases.back(), "Sprint Now");
  auto again = p.add_phrase("nobody", "SPRINT NOW");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), VoiceError::invalid_profile("phrase 'SPRINT NOW' already exists"))
      << "the phrase check comes before the command lookup";
  EXPECT_EQ(p.add_phrase("dash", "   ").error(), VoiceError::invalid_profile("phrase is empty"));
  EXPECT_EQ(p.add_phrase("nobody", "new").error(), VoiceError::not_found("nobody"));

  ASSERT_TRUE(p.remove_phrase("jump", "  JUMP "));
  EXPECT_EQ(p.find_command("jump")->phrases, std::vector<std::string>{"hop"});
  EXPECT_EQ(p.remove_phrase("jump", "leap").error(), VoiceError::not_found("leap"));
  EXPECT_EQ(p.remove_phrase("ghost", "hop").error(), VoiceError::not_found("ghost"));
  auto last = p.remove_phrase("jump", "hop");
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().message(), "invalid profile: command 'jump' has no phrases");
  EXPECT_TRUE(p.find_command("jump")->phrases.empty()) << "the change stays in memory; the caller does not save";

  auto q = two_commands();
  VoiceCommand replacement = q.fast_lane.commands[0];
  replacement.phrases = {"leap"};
  ASSERT_TRUE(q.upsert_command(replacement));
  EXPECT_EQ(q.fast_lane.commands[0].phrases, std::vector<std::string>{"leap"}) << "replaced in its place";
  replacement.id = "new";
  replacement.phrases = {"fresh"};
  ASSERT_TRUE(q.upsert_command(replacement));
  EXPECT_EQ(q.fast_lane.commands.back().id, "new");
}

TEST(VoiceProfile, ListingsSortByBytes) {
  auto p = VoiceProfile::load(
      write_file("sorted.json", profile_with(command("b", R"(["beta"])") + "," + command("B", R"(["Zed"])") + "," +
                                             command("a", R"(["alpha", "Alpha2"])"))));
  ASSERT_TRUE(p) << p.error().message();
  auto rows = p->mappings();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "B");
  EXPECT_EQ(rows[1].id, "a");
  EXPECT_EQ(rows[2].id, "b");
  EXPECT_EQ(rows[2].macro["steps"][0]["type"], "press");
  auto phrases = p->phrase_index();
  std::vector<std::string> order;
  for (const auto& e : phrases) order.push_back(e.phrase);
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha2", "Zed", "alpha", "beta"}));
  EXPECT_EQ(phrases[1].command_id, "B");
}

}  // namespace profile_test
}  // namespace zv::voice::profile
