// End-to-end: the built program, run as a user would, with its home and configuration in a
// private temporary folder.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include <zv/testkit/program_runner.hpp>

#include "temp_dir.hpp"

namespace zv::cli::testing {
namespace e2e_test {

using zv::testkit::program_env;
using zv::testkit::ProgramResult;
using zv::testkit::run_program;

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

class Program : public ::testing::Test {
 protected:
  TempDir home;
  std::filesystem::path config = home / "conf" / "config.json";
  std::map<std::string, std::string> env = program_env(home.path(), {{"ZENTRAVOKE_CONFIG", config.string()}});

  ProgramResult run(std::vector<std::string> args) { return run_program(exe, args, env); }

  enum class Sink { closed_pipe, full_disk, closed };
  // Runs the program with descriptor `fd` (1 or 2) where nothing can be written and the other
  // one into the file `other` (/dev/null when empty); the exit status, or -1 when a signal ended
  // the program.
  int run_into(const std::vector<std::string>& args, int fd, Sink sink, const std::string& other = "/dev/null") {
    using zv::testkit::Stream;
    const Stream nowhere = sink == Sink::closed_pipe ? Stream::unread_pipe()
                           : sink == Sink::full_disk ? Stream::file("/dev/full")
                                                     : Stream::closed();
    const auto r = zv::testkit::run_program({.program = exe,
                                             .args = args,
                                             .env = env,
                                             .out = fd == 1 ? nowhere : Stream::file(other),
                                             .err = fd == 1 ? Stream::file(other) : nowhere});
    if (r.status < 0) return -2;
    return r.signal != 0 ? -1 : r.status;
  }
};

// Every command that reads a whole file the user names, or one the program keeps, takes only a
// regular file: a FIFO in its place, which would hold the command until something wrote to it,
// is refused at once, naming what it is. (A run that hangs is ended by the runner's bound.)
TEST_F(Program, AFifoInPlaceOfAFileIsRefusedAtOnce) {
  const std::string fifo = (home / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto pack = home / "pack.ir.json";
  write_file(pack, R"({"schema_version": 1, "rule_pack_id": "p", "rule_pack_version": "1", "rules": []})");
  const auto voice_batch = home / "voice.txt";
  write_file(voice_batch,
             "voice feed-file " + (home / "none.wav").string() + " --profile " + fifo + " --expected j --dry-run\n");
  struct Case {
    const char* why;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a firmware image", {"ble", "dfu", "image-info", fifo}},
      {"a session's batch file", {"ble", "session", "--voice-test-only", "--batch", fifo}},
      {"a voice profile", {"ble", "session", "--voice-test-only", "--batch", voice_batch.string()}},
      {"a mapping file", {"ble", "jc2", "mapping", "validate", "--file", fifo}},
      {"a macro file read for BLE", {"ble", "macro", "validate", "--file", fifo}},
      {"a macro file read for USB", {"ondrel", "macro", "validate", "--file", fifo}},
      {"a rule file", {"perception", "rules", "lint", fifo}},
      {"a pose dump", {"perception", "rules", "test", pack.string(), "--pose-dump", fifo}},
      {"an action-set file", {"actionset", "validate", fifo}},
      {"a game skill manifest", {"oa", "game-skills", "validate", fifo}},
  };
  auto refused = [](const ProgramResult& r, bool fails = true) {
    EXPECT_EQ(r.status != 0, fails) << r.out << r.err;
    EXPECT_EQ(r.signal, 0) << "ended by the runner's bound:\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("a FIFO, not a regular file"), std::string::npos) << r.out << r.err;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    refused(run(c.args));
  }
  {
    SCOPED_TRACE("the configuration, which is then set aside as an unreadable one is");
    auto at_fifo = env;
    at_fifo["ZENTRAVOKE_CONFIG"] = fifo;
    refused(run_program(exe, {"config", "list"}, at_fifo), false);
  }
  {
    SCOPED_TRACE("the bond store");
    std::filesystem::create_directories(home / ".zentravoke");
    ASSERT_EQ(::mkfifo((home / ".zentravoke" / "bonds.json").c_str(), 0600), 0);
    refused(run({"ble", "bind", "list"}));
  }
}

// Usage messages keep their status whatever becomes of their text; a command's result, help
// and version that cannot be written are a failure, unless their reader left on purpose.
TEST_F(Program, OutputThatCannotBeWritten) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int fd;
    Sink sink;
    int status;
  };
  const auto pack = home / "pack.ir.json";
  write_file(pack, R"({"schema_version": 1, "rule_pack_id": "p", "rule_pack_version": "1", "rules": []})");
  const Case cases[] = {
      {"help into a pipe nobody reads", {"--help"}, 1, Sink::closed_pipe, 0},
      {"help on a full disk", {"--help"}, 1, Sink::full_disk, 1},
      {"short help on a full disk", {"-h"}, 1, Sink::full_disk, 1},
      {"help of a command on a full disk", {"help", "config"}, 1, Sink::full_disk, 1},
      {"help of a subcommand on a full disk", {"config", "set", "--help"}, 1, Sink::full_disk, 1},
      {"version on a full disk", {"--version"}, 1, Sink::full_disk, 1},
      {"version with stdout closed", {"--version"}, 1, Sink::closed, 1},
      {"version into a pipe nobody reads", {"--version"}, 1, Sink::closed_pipe, 0},
      {"usage error with stderr closed", {"--no-such-option"}, 2, Sink::closed, 2},
      {"usage error into a pipe nobody reads", {"--no-such-option"}, 2, Sink::closed_pipe, 2},
      {"a result into a pipe nobody reads", {"config", "list"}, 1, Sink::closed_pipe, 0},
      {"a result on a full disk", {"config", "list"}, 1, Sink::full_disk, 1},
      {"a result with stdout closed", {"config", "list"}, 1, Sink::closed, 1},
      {"a compiled pack on a full disk", {"perception", "rules", "compile", pack.string()}, 1, Sink::full_disk, 1},
      {"a compiled pack into a pipe nobody reads", {"perception", "rules", "compile", pack.string()}, 1,
       Sink::closed_pipe, 0},
  };
  const std::string other = (home / "other-stream").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(run_into(c.args, c.fd, c.sink, other), c.status);
    // A failure says why, once, on the stream that still works.
    const std::string said = read_file(other);
    if (c.status == 1 && c.fd == 1) {
      EXPECT_TRUE(said.starts_with("zentravoke: failed to write the output: ")) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    } else if (c.fd == 1) {
      EXPECT_EQ(said, "") << "nothing failed that needs saying";
    }
  }
}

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

TEST_F(Program, EmptyConfigFileHoldsNothingToLose) {
  for (const char* text : {"", " \n\t \n"}) {
    SCOPED_TRACE(std::string("file: \"") + text + "\"");
    std::filesystem::create_directories(config.parent_path());
    write_file(config, text);
    auto get = run({"config", "get", "log.level"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "info\n");
    EXPECT_EQ(get.err, "") << "no notice: nothing was ignored";
    auto set = run({"config", "set", "log.level", "debug"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_NE(read_file(config).find("\"log.level\": \"debug\""), std::string::npos);
  }
}

TEST_F(Program, RepairMovesTheUnreadableFileAside) {
  std::filesystem::create_directories(config.parent_path());
  const std::string broken = R"({"auth": {"token": "keep-me"}, oops)";
  write_file(config, broken);
  ::chmod(config.c_str(), 0644);
  auto repair = run({"config", "init", "--new"});
  EXPECT_EQ(repair.status, 0) << repair.err;
  std::vector<std::filesystem::path> aside;
  for (const auto& e : std::filesystem::directory_iterator(config.parent_path()))
    if (e.path().filename().string().starts_with("config.json.unreadable-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), broken) << "the old file is kept whole";
  struct stat st {};
  ASSERT_EQ(::stat(aside[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(repair.err.find(aside[0].string()), std::string::npos) << "says where it went: " << repair.err;
  EXPECT_EQ(read_file(config).find("keep-me"), std::string::npos);

  // A second repair on the same second keeps both copies.
  write_file(config, broken);
  ASSERT_EQ(run({"config", "init", "--new"}).status, 0);
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(config.parent_path()))
    copies += e.path().filename().string().starts_with("config.json.unreadable-");
  EXPECT_EQ(copies, 2);
}

// Commands that change the configuration at the same time each keep their change: each holds
// the lock from its load to its save.
TEST_F(Program, ParallelSavesLoseNothing) {
  ASSERT_EQ(run({"config", "init", "--new"}).status, 0);
  constexpr int n = 24;
  std::vector<std::thread> runners;
  std::vector<int> status(n, -1);
  for (int i = 0; i < n; ++i)
    runners.emplace_back([&, i] { status[i] = run({"config", "set", "k" + std::to_string(i), "v"}).status; });
  for (auto& t : runners) t.join();
  const auto list = run({"config", "list"});
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(status[i], 0);
    EXPECT_NE(list.out.find("  k" + std::to_string(i) + " = v\n"), std::string::npos);
  }
}

// A save killed before its rename leaves its temporary; the next save removes it, and nothing
// else in the folder.
TEST_F(Program, StaleTemporariesAreRemovedByTheNextSave) {
  std::filesystem::create_directories(config.parent_path());
  const auto stale = config.parent_path() / ".config.json.tmp-a1B2c3";
  const auto other = config.parent_path() / ".config.json.tmp-notmine";
  write_file(stale, "{}");
  write_file(other, "{}");
  ASSERT_EQ(run({"config", "set", "log.level", "debug"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(other));
  for (const auto& e : std::filesystem::directory_iterator(config.parent_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".config.json.tmp-") && e.path() != other) << e.path();
}

// A user who keeps the configuration as a link into a dotfiles folder keeps the link: the save
// replaces the file it leads to, so the folder's copy is the one that changes.
TEST_F(Program, ALinkedConfigurationKeepsItsLink) {
  std::filesystem::create_directories(config.parent_path());
  std::filesystem::create_directories(home / "dotfiles");
  const auto target = home / "dotfiles" / "zentravoke.json";
  write_file(target, R"({"settings": {"kept": "yes"}})");
  std::filesystem::create_symlink(target, config);
  ASSERT_EQ(run({"config", "set", "log.level", "debug"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(config));
  const auto saved = read_file(target);
  EXPECT_NE(saved.find("\"log.level\": \"debug\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"kept\": \"yes\""), std::string::npos) << saved;
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A set that would make the file larger than what the program reads back is refused, and the
// file keeps what it held: a file past the bound would be ignored by every later command.
TEST_F(Program, ASetPastTheReadersBoundIsRefused) {
  ASSERT_EQ(run({"config", "set", "big", std::string(120000, 'a')}).status, 0);
  // Fill the file to just under the bound, where the next set of the same size crosses it.
  std::string text = read_file(config);
  const std::string marker = std::string(120000, 'a');
  text.replace(text.find(marker), marker.size(), std::string(1024 * 1024 - text.size() + marker.size() - 100, 'a'));
  write_file(config, text);
  ASSERT_EQ(run({"config", "get", "big"}).status, 0) << "the filled file still reads";

  auto refused = run({"config", "set", "k", std::string(120000, 'b')});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.rfind("[config] Failed to save config: it would be ", 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("larger than the 1 MiB the program reads"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(config), text);
  EXPECT_EQ(run({"config", "get", "k"}).status, 1);
  EXPECT_EQ(run({"config", "set", "small", "v"}).status, 0) << "a set that fits still works";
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
  // Without $HOME the password database names the home folder (which may itself lie under
  // /tmp): every path is inside it, and no other folder stands in for it.
  const auto owner = password_database_home();
  if (!owner) {
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("home folder"), std::string::npos) << r.err;
    return;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> named;
  while (std::getline(lines, line)) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    named.push_back(line.substr(0, colon));
    const auto path = line.substr(line.find_first_not_of(' ', colon + 1));
    EXPECT_EQ(path.rfind(owner->string() + "/", 0), 0u) << line;
  }
  EXPECT_EQ(named, (std::vector<std::string>{"  config", "  data", "  cache", "  socket"})) << r.out;
}

}  // namespace e2e_test
}  // namespace zv::cli::testing
