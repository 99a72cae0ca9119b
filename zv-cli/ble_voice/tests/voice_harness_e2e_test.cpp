// End to end: the built program's voice test harness (`ble session --voice-test-only`) runs
// feed-file, model and keyword lines through the voice commands, with speech made by espeak-ng
// and a recogniser of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>

namespace voice_harness_e2e_test {

namespace {

namespace fs = std::filesystem;
using zv::testkit::program_env;
using zv::testkit::run_program;

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

TEST(VoiceHarness, FeedFileLinesRunThroughTheProgram) {
  if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng makes the test audio";
  const fs::path dir = zv::testkit::test_home().path() / "harness";
  fs::create_directories(dir);
  ASSERT_EQ(std::system(("espeak-ng -w '" + (dir / "jump.wav").string() + "' jump").c_str()), 0);
  std::ofstream(dir / "profile.json")
      << R"({"schema_version":1,"game":"g","device_mode":"nspro","fast_lane":{"commands":[)"
         R"({"id":"jump","phrases":["jump"],"macro":{"steps":[{"type":"press","buttons":["A"]}]}}]}})";
  std::ofstream(dir / "recognise.sh")
      << "#!/bin/sh\n[ -s \"$1\" ] && printf '{\"phrase\":\"jump\",\"confidence\":0.5}'\n";
  fs::permissions(dir / "recognise.sh", fs::perms::owner_all);
  const std::string wav = (dir / "jump.wav").string();
  const std::string profile = (dir / "profile.json").string();
  std::ofstream(dir / "batch.txt") << "# voice tests\n"
                                   << "voice feed-file " << wav << " --profile " << profile
                                   << " --expected jump --dry-run\n"
                                   << "voice feed-file " << wav << " --profile " << profile
                                   << " --ground-truth jump --recognizer 'external:" << (dir / "recognise.sh").string()
                                   << "' --dry-run --json\n"
                                   << "voice model list\n";
  const auto env = program_env(dir / "home");
  auto r = run_program(exe, {"ble", "session", "--voice-test-only", "--batch", (dir / "batch.txt").string()}, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("expected phrase 'jump' -> command 'jump' (2 frame(s), dry-run)"), std::string::npos) << r.out;
  const auto json_start = r.out.find("{\n  \"audio\"");
  ASSERT_NE(json_start, std::string::npos) << r.out;
  const auto json_end = r.out.find("\n}\n", json_start);
  const auto report = nlohmann::json::parse(r.out.substr(json_start, json_end + 2 - json_start));
  EXPECT_EQ(report["recognition"]["prediction"]["command_id"], "jump");
  EXPECT_EQ(report["recognition"]["correct"], true);
  EXPECT_EQ(report["send"], nullptr);
  EXPECT_NE(r.out.find("Voice test batch complete."), std::string::npos);

  std::ofstream(dir / "real.txt") << "voice feed-file " << wav << " --profile " << profile << " --expected jump\n";
  auto refused = run_program(exe, {"ble", "session", "--voice-test-only", "--batch", (dir / "real.txt").string()}, env);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("--voice-test-only requires --dry-run"), std::string::npos) << refused.err;
}

}  // namespace

}  // namespace voice_harness_e2e_test
