#pragma once
// The fixture of the cloud end-to-end tests: the built program against the local cloud stub,
// with its home, configuration and token in a private temporary folder. No session bus is
// reachable, so the token is kept in the configuration file.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/testkit/cloud_stub.hpp>
#include <zv/testkit/program_runner.hpp>

#include "../spine/temp_dir.hpp"

namespace zv::cli::testing {

using nlohmann::json;
using zv::testkit::CloudStub;
using zv::testkit::Origin;
using zv::testkit::program_env;
using zv::testkit::ProgramResult;
using zv::testkit::Prompt;
using zv::testkit::run_program;
using zv::testkit::StubReply;

inline const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";
inline constexpr const char* token = "tok-SECRET-e2e-5a7f";

inline std::string red(const std::string& s) { return "\x1b[31m" + s + "\x1b[39m\n"; }
inline std::string green(const std::string& s) { return "\x1b[32m" + s + "\x1b[39m\n"; }
inline std::string cyan(const std::string& s) { return "\x1b[36m" + s + "\x1b[39m\n"; }
inline std::string yellow(const std::string& s) { return "\x1b[33m" + s + "\x1b[39m\n"; }
inline std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }

// A session bus socket at `path` that is gone: no file there, or (`socket_left`) the socket a
// bus left when it was killed, where nobody listens. Empty when the socket cannot be made.
inline std::filesystem::path dead_bus_socket(const std::filesystem::path& path, bool socket_left) {
  std::filesystem::remove(path);
  if (!socket_left) return path;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? path : std::filesystem::path();
}

inline const std::string unknown_command_json =
    "{\n  \"error\": \"unknown_command\",\n  \"message\": \"Unknown command. Run: zentravoke --help\",\n"
    "  \"ok\": false\n}\n";

class CloudProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  }

  // Every run: no output may ever carry the token.
  ProgramResult run(std::vector<std::string> args) { return checked(run_program(exe, args, env)); }
  ProgramResult run_console(std::vector<std::string> args, const std::vector<Prompt>& dialogue) {
    return checked(zv::testkit::run_with_console({.program = exe, .args = std::move(args), .env = env}, dialogue));
  }
  ProgramResult checked(ProgramResult r) {
    EXPECT_EQ(r.out.find(token), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(token), std::string::npos) << r.err;
    return r;
  }

  // A login stored as the program stores it, made through the program itself.
  void log_in(const std::string& username = "ann") {
    stub.on_api("/send-code", "{}");
    stub.on_api("/verify-code", json{{"token", token}, {"username", username}}.dump());
    auto r = run_console({"login"}, {{"Phone number", "8615800000000"}, {"Enter verification code", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    stub.clear_requests();
  }

  std::vector<std::string> bodies(const std::string& path, Origin origin = Origin::api) {
    std::vector<std::string> out;
    for (const auto& r : stub.requests_to(origin, path)) out.push_back(r.body);
    return out;
  }

  CloudStub stub;
  TempDir home;
  std::filesystem::path config = home / "conf" / "config.json";
  std::map<std::string, std::string> env = program_env(home.path(), {
      {"XDG_RUNTIME_DIR", (home / "run").string()},
      {"ZENTRAVOKE_CONFIG", config.string()},
      {"ZENTRAVOKE_API_URL", stub.api_url()},
      {"ZENTRAVOKE_FACTORY_URL", stub.factory_url()},
  });
};

}  // namespace zv::cli::testing
