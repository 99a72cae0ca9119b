// End to end: `voice feed-file` with speech that espeak-ng says into WAV files (reworked by
// sox into other sample formats and rates), a recogniser script of this test's own, and a
// whole BLE daemon on a temporary socket whose `gamepad.batch` reports are checked where the
// virtual adapter receives them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include <zv/ble/constants.hpp>
#include <zv/core/json_value.hpp>
#include <zv/gamepad/macro_plan.hpp>
#include <zv/voice/session.hpp>

#include "../../zv-ble-daemon/tests/daemon_rig.hpp"

namespace zv::voice::session {
namespace feed_file_e2e_test {

namespace fs = std::filesystem;
using zv::ble::DeviceMode;
using Json = nlohmann::json;
namespace rig_ns = zv::ble_daemon::testing;

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

int sh(const std::string& command) { return std::system(command.c_str()); }

const fs::path& work() {
  static const fs::path dir = [] {
    fs::path d = zv::testkit::test_home().path() / "feed-file";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Spoken test material, made once per run: "jump" and "dash" as espeak-ng says them (22050 Hz
// mono 16-bit), and "jump" again as stereo 44.1 kHz float and as 8-bit 8 kHz.
bool make_material() {
  static const bool made = [] {
    const std::string d = work().string();
    return sh("espeak-ng -w '" + d + "/jump.wav' jump") == 0 && sh("espeak-ng -w '" + d + "/dash.wav' dash") == 0 &&
           sh("espeak-ng -w '" + d + "/big jump.wav' 'big jump'") == 0 &&
           sh("sox '" + d + "/jump.wav' -r 44100 -c 2 -e floating-point -b 32 '" + d + "/jump_stereo_float.wav'") ==
               0 &&
           sh("sox '" + d + "/jump.wav' -r 8000 -e unsigned-integer -b 8 '" + d + "/jump_u8.wav'") == 0;
  }();
  return made;
}

// The recogniser: checks that it was handed 16 kHz mono 16-bit audio as long as the source,
// then "hears" the phrase the source file is named after (its name up to the first "_").
fs::path recogniser_script() {
  const fs::path p = work() / "recognise.sh";
  std::ofstream(p) << R"SH(#!/bin/sh
wav="$1"
[ "$wav" = "$ZENTRAVOKE_AUDIO_FILE" ] || { echo "not the audio file" >&2; exit 2; }
[ "$(soxi -r "$wav")" = 16000 ] && [ "$(soxi -c "$wav")" = 1 ] && [ "$(soxi -b "$wav")" = 16 ] || { echo "not 16 kHz mono" >&2; exit 3; }
want=$(soxi -D "$ZENTRAVOKE_SOURCE_AUDIO_FILE"); got=$(soxi -D "$wav")
awk -v a="$want" -v b="$got" 'BEGIN { d = a - b; if (d < 0) d = -d; exit (d > 0.01) }' || { echo "duration $got, not $want" >&2; exit 4; }
name=$(basename "$ZENTRAVOKE_SOURCE_AUDIO_FILE" .wav); name=${name%%_*}
printf '{"phrase": " %s ", "confidence": 0.75, "alternatives": [{"phrase": "bump", "confidence": null}]}' "$name"
)SH";
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

const std::string profile_text =
    R"({"schema_version":1,"game":"platformer","device_mode":"nspro","fast_lane":{"commands":[)"
    R"({"id":"jump","phrases":["Jump","big jump"],"macro":{"steps":[{"type":"press","buttons":["A"],"hold_ms":30}]}},)"
    R"({"id":"dash","phrases":["dash"],"macro":{"steps":[{"type":"press","buttons":["B"],"hold_ms":20}]}}]}})";

class FeedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("espeak-ng") || !have("sox")) GTEST_SKIP() << "espeak-ng and sox make the test audio (scripts/setup)";
    ASSERT_TRUE(make_material());
    profile_ = work() / "profile.json";
    std::ofstream(profile_) << profile_text;
    rig_.emplace(DeviceMode::NsPro);
    ASSERT_TRUE(rig_->start(
        {.local_name = "zv-voice", .device_id = std::nullopt, .auto_reconnect = true, .session_key = rig_ns::raw_key}))
        << rig_->log_text();
    rig_->gatt->central_subscribe(zv::ble::constants::nspro_report_char_uuid(), true);
    rig_->settle();
    io_.daemon = zv::ble_daemon::client::call;
    io_.out = &out_;
    io_.err = &err_;
  }
  void TearDown() override {
    if (rig_) rig_->stop();
  }

  std::expected<void, std::string> run(const std::string& words, DeviceMode mode = DeviceMode::NsPro) {
    out_.str("");
    err_.str("");
    return rig_->drive(handle_voice_command("voice feed-file " + words, state_, mode, io_));
  }
  std::string file(const std::string& name) { return "'" + (work() / name).string() + "'"; }
  std::string profile() { return " --profile '" + profile_.string() + "'"; }
  std::string recogniser() { return " --recognizer 'external:" + recogniser_script().string() + "'"; }
  std::size_t reports() { return rig_->adapter->reports_of(DeviceMode::NsPro).size(); }

  std::optional<rig_ns::DaemonRig> rig_;
  fs::path profile_;
  VoiceModeState state_;
  VoiceIo io_;
  std::ostringstream out_, err_;
};

std::vector<std::string> rendered(const char* button, std::uint64_t hold) {
  zv::gamepad::GamepadMacroPlan plan;
  plan.steps.push_back({zv::gamepad::Press{{button}, std::nullopt, hold}});
  std::vector<std::string> hex;
  const auto frames = plan.render(zv::gamepad::GamepadMode::NsPro);
  for (const auto& f : *frames) hex.push_back(f.report_hex);
  return hex;
}

std::vector<std::string> hex_of(const std::vector<zv::core::Bytes>& reports, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < reports.size(); ++i) out.push_back(zv::core::json::hex_text(reports[i]));
  return out;
}

TEST_F(FeedFile, SpokenAudioThroughTheExternalRecogniserPlaysTheMacro) {
  for (const char* name : {"jump.wav", "jump_stereo_float.wav", "jump_u8.wav", "big jump.wav"}) {
    SCOPED_TRACE(name);
    const std::size_t before = reports();
    auto r = run(file(name) + profile() + recogniser() + " --ground-truth jump --json");
    ASSERT_TRUE(r) << r.error();
    const auto report = Json::parse(out_.str());
    EXPECT_EQ(report["send"], (Json{{"mode", "nspro"}, {"sent", 2}}));
    EXPECT_EQ(report["recognition"]["result_type"], "match");
    EXPECT_EQ(report["recognition"]["prediction"]["command_id"], "jump");
    EXPECT_EQ(report["recognition"]["prediction"]["confidence"], 0.75);
    EXPECT_EQ(report["recognition"]["correct"], true);
    EXPECT_EQ(report["recognition"]["source"], "external");
    EXPECT_EQ(report["recognition"]["alternatives"], Json::parse(R"([{"confidence":null,"phrase":"bump"}])"));
    EXPECT_EQ(report["audio"]["sample_rate"], 16000);
    EXPECT_GT(report["audio"]["duration_ms"].get<int>(), 200);
    rig_->settle();
    EXPECT_EQ(hex_of(rig_->adapter->reports_of(DeviceMode::NsPro), before), rendered("A", 30))
        << "the adapter receives exactly the command's frames";
  }
  EXPECT_TRUE(err_.str().empty()) << err_.str();
}

TEST_F(FeedFile, TextReportOfAnExpectedPhrase) {
  const std::size_t before = reports();
  auto r = run(file("dash.wav") + profile() + " --expected ' DASH ' --chunk-ms=+40");
  ASSERT_TRUE(r) << r.error();
  const std::string text = out_.str();
  EXPECT_TRUE(text.starts_with("\x1b[36mℹ\x1b[39m streamed ")) << text;
  EXPECT_NE(text.find(" chunk(s), "), std::string::npos);
  const auto frames = rendered("B", 20);
  EXPECT_NE(text.find("expected phrase 'DASH' -> command 'dash' (2 frame(s))\n#0: " + frames[0] +
                      " delay_after=20ms release=false\n#1: " + frames[1] +
                      " delay_after=0ms release=true\n{\n  \"mode\": "
                      "\"nspro\",\n  \"sent\": 2\n}\n"),
            std::string::npos)
      << text;
  rig_->settle();
  EXPECT_EQ(hex_of(rig_->adapter->reports_of(DeviceMode::NsPro), before), frames);
}

TEST_F(FeedFile, NoMatchAndRefusalsSendNothing) {
  const std::size_t before = reports();
  // "dash" is heard while "jump" was said: a wrong prediction, sent all the same.
  auto wrong = run(file("dash.wav") + profile() + recogniser() + " --ground-truth jump --json --dry-run");
  ASSERT_TRUE(wrong) << wrong.error();
  auto report = Json::parse(out_.str());
  EXPECT_EQ(report["recognition"]["correct"], false);
  EXPECT_EQ(report["send"], nullptr);
  EXPECT_EQ(report["dry_run"], true);
  EXPECT_EQ(report["frames"].size(), 2u);

  // A recogniser that hears something the profile lacks.
  fs::copy_file(work() / "jump.wav", work() / "hop_unknown.wav", fs::copy_options::overwrite_existing);
  auto unknown = run(file("hop_unknown.wav") + profile() + recogniser() + " --ground-truth leap --json");
  ASSERT_TRUE(unknown) << unknown.error();
  report = Json::parse(out_.str());
  EXPECT_EQ(report["recognition"]["result_type"], "no_match");
  EXPECT_EQ(report["recognition"]["prediction"]["phrase"], "hop");
  EXPECT_EQ(report["recognition"]["correct"], true) << "neither maps to a command";
  EXPECT_EQ(report["frames"], Json::array());

  auto timeout = run(file("jump.wav") + profile() +
                     " --recognizer 'external:sleep 30; :' --ground-truth jump "
                     "--recognizer-timeout-ms 300 --json");
  ASSERT_TRUE(timeout) << timeout.error();
  report = Json::parse(out_.str());
  EXPECT_EQ(report["recognition"]["result_type"], "timeout");
  EXPECT_EQ(report["recognition"]["rejected_reason"], "timeout: recognizer timed out after 300ms");
  EXPECT_EQ(report["recognition"]["correct"], false);

  EXPECT_EQ(run(file("jump.wav") + profile() + " --expected jump", DeviceMode::Xbox360).error(),
            "voice profile mode is nspro, but current session mode is xbox360");
  EXPECT_EQ(run(file("jump.wav") + profile() + " --expected jump", DeviceMode::Kbm).error(),
            "voice feed-file send supports nspro/xbox360 only; run `mode nspro` or `mode xbox360`");
  EXPECT_EQ(run(file("jump.wav") + profile() + " --expected leap").error(),
            "no command matches expected phrase 'leap'");
  auto not_json = run(file("jump.wav") + profile() + " --recognizer 'external:echo hello' --ground-truth jump");
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().starts_with("recognizer: recognizer output is not valid JSON: ")) << not_json.error();
  EXPECT_EQ(out_.str(), "") << "a failed run prints nothing of its own";
  rig_->settle();
  EXPECT_EQ(reports(), before);
}

TEST_F(FeedFile, ArgumentErrors) {
  const std::string usage =
      "usage: voice feed-file <audio-file> --profile <profile.json> (--expected <phrase> | --ground-truth <phrase> "
      "--recognizer external:<cmd>|sherpa-kws) [--chunk-ms 20] [--realtime] [--dry-run] [--json]";
  struct Case {
    std::string words;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", usage},
      {"a.wav", usage},
      {"a.wav --profile", "--profile requires a file path"},
      {"a.wav --profile p --recognizer=", usage},
      {"a.wav --profile p --recognizer '  '", usage},
      {"a.wav --profile p --recognizer External:x --ground-truth j",
       "unsupported recognizer 'External:x'; expected external:<cmd> or sherpa-kws"},
      {"a.wav --profile p --recognizer external:x --expected j",
       "--expected cannot be combined with --recognizer; use --ground-truth for accuracy tests"},
      {"a.wav --profile p --recognizer external:x", "--ground-truth is required when --recognizer is provided"},
      {"a.wav --profile p --expected j --chunk-ms -5", "invalid digit found in string"},
      {"a.wav --profile p --expected j --chunk-ms=", "cannot parse integer from empty string"},
      {"a.wav --profile p --expected j --chunk-ms +", "invalid digit found in string"},
      {"a.wav --profile p --expected j --chunk-ms 99999999999999999999", "number too large to fit in target type"},
      {"a.wav --profile p --expected j --chunk-ms 0", "--chunk-ms must be greater than 0"},
      {"a.wav --profile p --expected j --recognizer-timeout-ms 0", "--recognizer-timeout-ms must be greater than 0"},
      {"a.wav b.wav", "unexpected voice feed-file argument: b.wav"},
      {"a.wav -x", "unexpected voice feed-file argument: -x"},
      {"a.wav --x", "unknown voice feed-file option: --x"},
      {"a.wav --json=1", "unknown voice feed-file option: --json=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    auto r = run(c.words);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // "--json" after --profile is the profile's path.
  auto r = run(file("jump.wav") + " --expected jump --profile --json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "io: No such file or directory");
  auto kws = run(file("jump.wav") + profile() + " --recognizer sherpa-kws --ground-truth jump");
  ASSERT_FALSE(kws);
  EXPECT_TRUE(kws.error().starts_with("recognizer: Sherpa KWS support is disabled")) << kws.error();
  auto realtime = run(file("jump.wav") + profile() + " --expected jump --dry-run --realtime --json", DeviceMode::Kbm);
  ASSERT_TRUE(realtime) << realtime.error();
  EXPECT_EQ(Json::parse(out_.str())["send"], nullptr);
}

}  // namespace feed_file_e2e_test
}  // namespace zv::voice::session
