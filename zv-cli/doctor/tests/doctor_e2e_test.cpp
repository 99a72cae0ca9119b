// End-to-end: the built program's `doctor` in text and in JSON, in a home folder of the test's
// own with a runtime folder beside it. Both forms end with the same status.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/testkit/temp_home.hpp>

#include "../../tests/spine/run_program.hpp"

namespace {

namespace fs = std::filesystem;
using zv::cli::testing::program_env;
using zv::cli::testing::run_program;

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

TEST(DoctorE2e, TextAndJsonRunsAgree) {
  const fs::path home = zv::testkit::test_home().path() / "e2e-home";
  const fs::path run_dir = zv::testkit::test_home().path() / "e2e-run";
  fs::create_directories(home);
  fs::create_directories(run_dir);
  fs::permissions(run_dir, fs::perms::owner_all);
  const auto env = program_env(home, {{"XDG_RUNTIME_DIR", run_dir.string()}, {"UID", "4242"}});

  auto text = run_program(exe, {"doctor"}, env);
  auto json = run_program(exe, {"--json", "doctor"}, env);

  // Sections without checks warn, nothing fails in a fresh home: status 1 both ways.
  EXPECT_EQ(text.status, 1) << text.out << text.err;
  EXPECT_EQ(json.status, text.status) << json.err;
  EXPECT_NE(text.out.find("── env ──"), std::string::npos);
  EXPECT_NE(text.out.find("⚠ daemon_socket: Daemon socket not found (daemon not running)"), std::string::npos);
  EXPECT_NE(text.out.find("Some checks have warnings."), std::string::npos);

  const auto v = nlohmann::json::parse(json.out);
  ASSERT_EQ(v.size(), 11u);
  EXPECT_EQ(v[0]["section"], "env");
  EXPECT_EQ(v[10]["section"], "ipc");
  EXPECT_EQ(v[10]["results"][0]["name"], "daemon_socket");
  EXPECT_EQ(json.err, "");

  auto bad = run_program(exe, {"--json", "doctor", "--section", "Env"}, env);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "") << "the list of valid names is left out in JSON mode";
  EXPECT_EQ(bad.err, "\x1b[31mInvalid section: unknown section: Env\x1b[39m\n");

  auto perms = run_program(exe, {"doctor", "--section", "perms", "--fix"}, env);
  EXPECT_EQ(perms.status, 0) << perms.out << perms.err;
  EXPECT_NE(perms.out.find("All checks passed."), std::string::npos);
}

}  // namespace
