// Recognisers: the expected phrase, the external command's answers and failures (its temporary
// WAV file always gone afterwards), keyword spotting refused; model files and keywords text;
// the input-source rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <zv/testkit/audio_fake.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/voice/audio.hpp>
#include <zv/voice/audio_file.hpp>
#include <zv/voice/models.hpp>
#include <zv/voice/profile.hpp>
#include <zv/voice/recognition.hpp>
#include <zv/voice/recognizer.hpp>

namespace zv::voice::recognizer {
namespace recognizer_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

audio_file::DecodedAudio tone() {
  std::vector<std::int16_t> s(1600, 100);
  return audio_file::chunk_samples("source.wav", s, 16000, 1, 20);
}

std::vector<fs::path> our_temporaries() {
  std::vector<fs::path> out;
  const std::string prefix = "zentravoke-voice-recognizer-" + std::to_string(::getpid()) + "-";
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

std::expected<RecognitionOutcome, VoiceError> run_external(const std::string& cmd,
                                                           std::chrono::milliseconds limit = 5s) {
  ExternalRecognizer r(cmd, std::nullopt, limit);
  auto out = r.recognize(tone());
  EXPECT_TRUE(our_temporaries().empty()) << "the temporary WAV file stays behind";
  return out;
}

TEST(ExpectedRecognizer, ReportsThePhraseAsGiven) {
  ExpectedRecognizer r("  Jump ");
  auto o = r.recognize(tone());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->backend, "expected");
  EXPECT_EQ(o->status, "match");
  EXPECT_EQ(o->phrase, "  Jump ");
  EXPECT_EQ(o->confidence, 1.0f);
  EXPECT_TRUE(o->alternatives.empty());
}

TEST(ExternalRecognizer, AnswersBecomeOutcomes) {
  auto o = run_external(R"(external: printf '{"phrase":"  jump ","confidence":0.8}')");
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->status, "match");
  EXPECT_EQ(o->phrase, "jump");
  EXPECT_EQ(o->confidence, 0.8f);
  EXPECT_EQ((*o->raw)["phrase"], "  jump ");

  auto spaces = run_external(R"(printf '{"phrase":"   "}')");
  ASSERT_TRUE(spaces);
  EXPECT_EQ(spaces->status, "no_match");
  EXPECT_FALSE(spaces->phrase);

  auto alts = run_external(R"(external:printf '{"alternatives":[{"phrase":"jump","confidence":0.4}]}')");
  ASSERT_TRUE(alts);
  EXPECT_EQ(alts->status, "no_match");
  EXPECT_FALSE(alts->confidence);
  ASSERT_EQ(alts->alternatives.size(), 1u);
  EXPECT_EQ(alternative_to_json(alts->alternatives[0]).dump(), R"({"confidence":0.4000000059604645,"phrase":"jump"})");
  EXPECT_EQ(alternative_to_json({"x", std::nullopt}).dump(), R"({"confidence":null,"phrase":"x"})");
}

TEST(ExternalRecognizer, TheWavFileAndEnvironmentReachTheCommand) {
  // The command sees the WAV as its last argument and in two variables, and the source path.
  auto o = run_external(
      R"X(external:f() { [ "$1" = "$ZENTRAVOKE_AUDIO_FILE" ] && [ "$1" = "$ZENTRAVOKE_NORMALIZED_AUDIO_FILE" ] && )X"
      R"X([ "$(head -c 4 "$1")" = RIFF ] && printf '{"phrase":"%s %s"}' "$ZENTRAVOKE_SOURCE_AUDIO_FILE" "$(wc -c < "$1")"; }; f)X");
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->phrase, "source.wav 3244");
}

TEST(ExternalRecognizer, FailuresAreOutcomesOrErrors) {
  struct Case {
    const char* why;
    std::string command;
    const char* status;  // nullptr: an error
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty command", "external:   ", "rejected", "external recognizer command is empty"},
      {"non-zero exit ignores the answer", R"(printf '{"phrase":"x"}'; echo ' broke ' >&2; exit 3; :)", "rejected",
       "recognizer exited with status exit code: 3: broke"},
      {"not JSON", "echo hello", nullptr, "recognizer output is not valid JSON: "},
      {"empty output", "true", nullptr, "recognizer output is not valid JSON: "},
      {"a second value", R"(printf '{"phrase":"a"} {}')", nullptr, "recognizer output is not valid JSON: "},
      {"alternatives null", R"(printf '{"alternatives":null}')", nullptr, "recognizer output is not valid JSON: "},
      {"alternative without phrase", R"(printf '{"alternatives":[{}]}')", nullptr,
       "recognizer output is not valid JSON: "},
      {"empty object", "printf '{}'", nullptr, "recognizer JSON must contain phrase or alternatives"},
      {"null phrase, no alternatives", R"(printf '{"phrase":null,"alternatives":[]}')", nullptr,
       "recognizer JSON must contain phrase or alternatives"},
      {"a confidence beyond a float's range would pass any threshold", R"(printf '{"phrase":"x","confidence":1e300}')",
       nullptr, "recognizer JSON confidence must be a finite number"},
      {"an alternative's too", R"(printf '{"alternatives":[{"phrase":"x","confidence":-1e39}]}')", nullptr,
       "recognizer JSON confidence must be a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto o = run_external(c.command);
    if (c.status) {
      ASSERT_TRUE(o) << o.error().message();
      EXPECT_EQ(o->status, c.status);
      EXPECT_EQ(o->message, c.text);
      EXPECT_FALSE(o->phrase);
    } else {
      ASSERT_FALSE(o);
      EXPECT_EQ(o.error().kind(), VoiceError::Kind::recognizer);
      EXPECT_TRUE(o.error().text().starts_with(c.text)) << o.error().text();
    }
  }
}

TEST(ExternalRecognizer, ATimeoutEndsTheCommandAndItsHelpers) {
  auto o = run_external("sleep 30 & sleep 30; :", 200ms);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->status, "timeout");
  EXPECT_EQ(o->message, "timeout: recognizer timed out after 200ms");
  // Output while it runs is no timeout, however much there is.
  auto talkative = run_external(R"(head -c 1000000 /dev/zero >&2; printf '{"phrase":"ok"}'; :)", 20s);
  ASSERT_TRUE(talkative) << talkative.error().message();
  EXPECT_EQ(talkative->phrase, "ok");
}

TEST(SherpaKws, CreationIsRefused) {
  auto r = SherpaKwsRecognizer::create(RecognitionConfig{});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("recognizer: Sherpa KWS support is disabled")) << r.error().message();
  EXPECT_NE(r.error().message().find("sherpa-kws"), std::string::npos);
}

TEST(ModelFiles, SelectionAndResolution) {
  const fs::path dir = zv::testkit::test_home().path() / "model";
  fs::create_directories(dir);
  auto touch = [&](const std::string& n) { std::ofstream(dir / n) << "x"; };
  touch("encoder-epoch-12-avg-2-chunk-16-left-64.onnx");
  touch("encoder-epoch-12-avg-2-chunk-16-left-64.int8.onnx");
  touch("Encoder.onnx");
  touch("decoder.ONNX");
  EXPECT_EQ(find_model_file(dir, "encoder", false)->filename(), "encoder-epoch-12-avg-2-chunk-16-left-64.onnx");
  EXPECT_EQ(find_model_file(dir, "encoder", true)->filename(), "encoder-epoch-12-avg-2-chunk-16-left-64.int8.onnx");
  auto none = find_model_file(dir, "decoder", false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), VoiceError::recognizer("Sherpa KWS decoder model file not found in " + dir.string()));
  touch("decoder-chunk-8-left-64.int8.onnx");
  EXPECT_EQ(find_model_file(dir, "decoder", false)->filename(), "decoder-chunk-8-left-64.int8.onnx");
  touch("joiner.onnx");

  RecognitionConfig c;
  c.model_dir = dir;
  auto files = sherpa_kws_files(c);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(), "Sherpa KWS tokens file not found: " + (dir / "tokens.txt").string());
  touch("tokens.txt");
  files = sherpa_kws_files(c);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(), "Sherpa KWS keywords file not found: " + (dir / "keywords.zentravoke.txt").string())
      << "with model_dir set the keywords file is looked for inside it";
  touch("keywords.zentravoke.txt");
  files = sherpa_kws_files(c);
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_EQ(files->joiner, dir / "joiner.onnx");
  c.keywords_file = dir / "other.txt";
  EXPECT_FALSE(sherpa_kws_files(c));
  c.model_dir = dir / "absent";
  EXPECT_EQ(sherpa_kws_files(c).error().text(), "Sherpa KWS model_dir does not exist: " + (dir / "absent").string());
  RecognitionConfig d;
  EXPECT_EQ(d.resolved_model_dir(), voice_models_root() / d.model_id);
  EXPECT_EQ(voice_models_root(), zv::testkit::test_home().path() / ".cache" / "zentravokecli" / "voice" / "models")
      << "(XDG_CACHE_HOME of the test home)";
}

TEST(KeywordsText, OneSortedLinePerDistinctPhrase) {
  profile::VoiceProfile p = profile::VoiceProfile::default_for(zv::gamepad::GamepadMode::NsPro);
  EXPECT_EQ(build_keywords_text(p), "\n");
  profile::VoiceCommand a;
  a.id = "a";
  a.phrases = {" fire  ball ", "   ", "Zap"};
  profile::VoiceCommand b;
  b.id = "b";
  b.phrases = {"fire  ball"};
  p.fast_lane.commands = {a, b};
  EXPECT_EQ(build_keywords_text(p), "Zap @Zap :1.5 #0.35\nfire  ball @fire__ball :1.5 #0.35\n");
  p.recognition.keywords_score = 2;
  EXPECT_EQ(build_keywords_text(p), "Zap @Zap :2 #0.35\nfire  ball @fire__ball :2 #0.35\n");
}

// A phrase of a profile file may hold a line break; the keywords text still has one line for it,
// not a line with a keyword of its own made from the phrase's second part.
TEST(KeywordsText, ALineBreakInAPhraseStaysInsideItsLine) {
  const fs::path file = zv::testkit::test_home().path() / "line-break-profile.json";
  std::ofstream(file) << R"({"schema_version":1,"game":"g","device_mode":"nspro","fast_lane":{"commands":[)"
                      << R"({"id":"a","phrases":["fire\nball","jump\r\nhigh","dash\r"],)"
                      << R"("macro":{"steps":[{"type":"press","buttons":["A"]}]}}]}})";
  auto p = profile::VoiceProfile::load(file);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(build_keywords_text(*p),
            "dash @dash :1.5 #0.35\nfire ball @fire_ball :1.5 #0.35\njump  high @jump__high :1.5 #0.35\n");
}

TEST(InputSources, RowsFromTheAudioStack) {
  using zv::platform::audio::AudioInputs;
  zv::testkit::FakeAudio named(AudioInputs{"Mic", {"Line", "Mic", std::nullopt, "Mic"}});
  auto rows = audio::list_input_sources(named);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0], (audio::InputSource{"0", "Line", false}));
  EXPECT_EQ((*rows)[1], (audio::InputSource{"default", "Mic", true}));
  EXPECT_EQ((*rows)[2], (audio::InputSource{"2", "Input 2", false}));
  EXPECT_EQ((*rows)[3].id, "default") << "every device named like the default";
  zv::testkit::FakeAudio nameless(AudioInputs{std::nullopt, {std::nullopt, std::nullopt}});
  EXPECT_EQ((*audio::list_input_sources(nameless))[1], (audio::InputSource{"1", "Input 1", false}));
  auto failing = zv::testkit::FakeAudio::failing("no sound server");
  EXPECT_EQ(audio::list_input_sources(failing).error().message(), "audio: no sound server");
}

}  // namespace recognizer_test
}  // namespace zv::voice::recognizer
