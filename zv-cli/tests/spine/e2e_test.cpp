// End-to-end: the built program, run as a user would, with its home and configuration in a
// private temporary folder.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "run_program.hpp"
#include "temp_dir.hpp"

namespace zv::cli::testing {
namespace {

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

class Program : public ::testing::Test {
 protected:
  TempDir home;
  std::filesystem::path config = home / "conf" / "config.json";
  std::map<std::string, std::string> env = program_env(home.path(), {{"ZENTRAVOKE_CONFIG", config.string()}});

  ProgramResult run(std::vector<std::string> args) { return run_program(exe, args, env); }
};

TEST_F(Program, VersionAndHelp) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int status;
    const char* out_has;  // nullptr: stdout must be empty
    const char* err_has;  // nullptr: stderr must be empty
  };
  const Case cases[] = {
      {"--version", {"--version"}, 0, "zentravoke 3.0.0", nullptr},
      {"-V", {"-V"}, 0, "3.0.0", nullptr},
      {"short help", {"-h"}, 0, "Zentravoke CLI — body-motion-to-game-control toolkit", nullptr},
      {"long help", {"--help"}, 0, "Use --json on any command for machine-readable output.", nullptr},
      {"help subcommand", {"help"}, 0, "Usage:", nullptr},
      {"help of a hidden word goes to the root grammar", {"help", "daemon"}, 0,
       "Control the background daemon process", nullptr},
      {"no argument shows help as a usage error", {}, 2, nullptr, "Usage:"},
      {"command needing a subcommand", {"games"}, 2, nullptr, "Usage:"},
      {"--json alone is a usage error", {"--json"}, 2, nullptr, "Usage:"},
      {"version only on the root", {"games", "-V"}, 2, nullptr, "Usage:"},
      {"unknown command", {"nosuch"}, 2, nullptr, "nosuch"},
      {"prefix is not an abbreviation", {"perc"}, 2, nullptr, "perc"},
      {"parse errors are plain text even with --json", {"--json", "games", "search"}, 2, nullptr, "Usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.out_has) {
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
    }
    if (c.err_has) {
      EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.err.find("{"), std::string::npos);
  }
}

TEST_F(Program, CommandsWithoutImplementationFailClearly) {
  for (std::vector<std::string> args : {std::vector<std::string>{"ondrel", "status"},
                                        std::vector<std::string>{"--json", "ble", "scan"},
                                        std::vector<std::string>{"doctor"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("' is not available in this build"), std::string::npos) << r.err;
  }
  EXPECT_EQ(run({"ondrel", "status"}).err, "zentravoke: 'ondrel status' is not available in this build\n");
}

TEST_F(Program, DeviceGateRefusesLikeAnUnknownCommand) {
  auto text = run({"device", "register", "x"});
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "\x1b[31mUnknown command. Run: zentravoke --help\x1b[39m\n");
  const std::string json =
      "{\n  \"error\": \"unknown_command\",\n  \"message\": \"Unknown command. Run: zentravoke --help\",\n"
      "  \"ok\": false\n}\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"--json", "device", "register", "x"},
                                        std::vector<std::string>{"device", "register", "x", "--json"},
                                        std::vector<std::string>{"help", "device", "--json"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, json);
    EXPECT_EQ(r.err, "");
  }
  // Whole words only: these go to the root grammar, which has no such command.
  for (const char* word : {"DEVICE", "devices"}) {
    auto r = run({word});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("Unknown command. Run"), std::string::npos);
  }
}

TEST_F(Program, ConfigInitGetSetListPath) {
  auto hint = run({"config", "init"});
  EXPECT_EQ(hint.status, 1);
  EXPECT_EQ(hint.err, "Pass --new to initialize or repair this user's config.\n");
  EXPECT_FALSE(std::filesystem::exists(config));

  auto init = run({"config", "init", "--new"});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.out,
            "\x1b[32mZentravoke config initialized.\x1b[39m\n"
            "\x1b[2m  config: " + config.string() + "\x1b[0m\n"
            "\x1b[2m  data:   " + (home / "xdg-config" / "zentravoke").string() + "\x1b[0m\n"
            "\x1b[2m  cache:  " + (home / "xdg-cache" / "zentravoke").string() + "\x1b[0m\n");
  EXPECT_TRUE(std::filesystem::is_directory(home / "xdg-config" / "zentravoke"));
  EXPECT_TRUE(std::filesystem::is_directory(home / "xdg-cache" / "zentravoke"));
  struct stat st{};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string first = read_file(config);

  auto again = run({"config", "init", "--new"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("Zentravoke config is ready."), std::string::npos);
  EXPECT_EQ(read_file(config), first);

  auto get = run({"config", "get", "api.server"});
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.out, "china-prod\n");

  auto missing = run({"config", "get", "username"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "config key not found: username\n");

  auto set = run({"config", "set", "log.level", "debug"});
  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(set.out, "log.level = debug\n");
  EXPECT_EQ(run({"--json", "config", "get", "log.level"}).out, "debug\n");

  auto list = run({"config", "list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out,
            "Configuration:\n"
            "  api.server = china-prod\n"
            "  daemon.autostart = true\n"
            "  daemon.max_sessions = 8\n"
            "  log.format = pretty\n"
            "  log.level = debug\n"
            "  perception.default_classifier = v1\n"
            "  perception.default_fps = 30\n");
  EXPECT_EQ(run({"config", "list", "--json"}).out, "");

  const std::string before = read_file(config);
  for (const char* key : {"api.server", "auth.token"}) {
    auto refused = run({"config", "set", key, "x"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, std::string("cannot set protected key: ") + key + "\n");
  }
  EXPECT_EQ(read_file(config), before);

  auto path = run({"config", "path"});
  EXPECT_EQ(path.status, 0);
  EXPECT_EQ(path.out.rfind("Zentravoke paths:\n  config: " + config.string() + "\n", 0), 0u) << path.out;
  EXPECT_NE(path.out.find("  socket: "), std::string::npos);
}

TEST_F(Program, ConfigInitNewJsonAndRepair) {
  auto first = run({"--json", "config", "init", "--new"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "{\n  \"cache_dir\": \"" + (home / "xdg-cache" / "zentravoke").string() +
                           "\",\n  \"config_path\": \"" + config.string() +
                           "\",\n  \"created\": true,\n  \"data_dir\": \"" +
                           (home / "xdg-config" / "zentravoke").string() + "\"\n}\n");

  write_file(config, R"({"auth": {"phoneNumber": "1", "username": "u", "token": "t"}, "extra": 1})");
  ASSERT_EQ(run({"config", "init", "--new"}).status, 0);
  auto kept = read_file(config);
  EXPECT_NE(kept.find("\"token\": \"t\""), std::string::npos);
  EXPECT_NE(kept.find("\"phoneNumber\": \"1\""), std::string::npos);
  EXPECT_EQ(kept.find("extra"), std::string::npos);
}

TEST_F(Program, CorruptConfigIsNeverOverwrittenSilently) {
  std::filesystem::create_directories(config.parent_path());
  write_file(config, "{ not json");
  auto get = run({"config", "get", "log.level"});
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.out, "info\n");
  EXPECT_NE(get.err.find(config.string()), std::string::npos);
  EXPECT_EQ(std::count(get.err.begin(), get.err.end(), '\n'), 1);

  auto set = run({"config", "set", "log.level", "debug"});
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.out, "");
  EXPECT_NE(set.err.find(config.string()), std::string::npos);
  EXPECT_EQ(read_file(config), "{ not json");

  auto repair = run({"config", "init", "--new"});
  EXPECT_EQ(repair.status, 0);
  EXPECT_NE(repair.out.find("Zentravoke config is ready."), std::string::npos);
  EXPECT_EQ(run({"config", "set", "log.level", "debug"}).status, 0);
}

TEST_F(Program, ConfigSaveFailureEndsWithStatusOne) {
  // The configuration's folder cannot be created: its parent is a file.
  write_file(home / "conf", "a file");
  auto r = run({"config", "set", "log.level", "debug"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("[config] Failed to create config dir: ", 0), 0u) << r.err;
}

TEST_F(Program, NoHomeFolderIsAClearErrorNotATemporaryFolder) {
  env.erase("ZENTRAVOKE_CONFIG");
  env.erase("HOME");
  env.erase("XDG_CONFIG_HOME");
  env.erase("XDG_CACHE_HOME");
  auto r = run({"config", "path"});
  // Without $HOME the password database may still name a home folder (root's); either way
  // /tmp is never used.
  EXPECT_EQ(r.out.find(" /tmp"), std::string::npos) << r.out;
  if (r.status != 0) {
    EXPECT_NE(r.err.find("home folder"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace zv::cli::testing
