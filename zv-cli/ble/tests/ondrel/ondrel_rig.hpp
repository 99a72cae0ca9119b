#pragma once
// What the `ble ondrel` end-to-end tests share: the built program run as a process with the
// `virtual` BLE backend, the virtual adapter's binding side in a process of its own (its state
// read back from the file it keeps), and the cloud stub with the binding cloud's state.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/testkit/binding_cloud.hpp>
#include <zv/testkit/cloud_stub.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

#include "../../../tests/spine/run_program.hpp"

namespace zv::cli::commands::ble::ondrel::testing {

using nlohmann::json;
using zv::cli::testing::ProgramResult;
namespace fs = std::filesystem;

inline constexpr const char* token = "tok-binding-7c1e";
inline constexpr const char* adapter_id = "0a00ff0102030405";
inline constexpr const char* session_key = "0102030405060708";

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string fmt_checksum(int value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", value);
  return buf;
}

class OndrelRig : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    dir = zv::testkit::test_home().path() / ("ondrel-" + std::to_string(++n));
    fs::remove_all(dir);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    log_in();
    cloud.account(token);
  }

  void log_in(const std::string& t = token) {
    fs::create_directories(dir / "conf");
    std::ofstream(dir / "conf" / "config.json", std::ios::trunc) << json{{"auth", {{"token", t}}}}.dump();
  }
  void log_out() { std::ofstream(dir / "conf" / "config.json", std::ios::trunc) << "{}"; }

  // The adapter's binding side with these options.
  void adapter(std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--state", (dir / "adapter.json").string()});
    static int n = 0;
    process.reset();
    process = std::make_unique<zv::testkit::VirtualAdapterProcess>(
        ZV_VIRTUAL_ADAPTER_PROGRAM, (dir / ("adapter-" + std::to_string(++n) + ".sock")).string(), "binding",
        std::move(options));
  }
  json state() const {
    auto j = json::parse(slurp(dir / "adapter.json"), nullptr, false);
    return j.is_discarded() ? json::object() : j;
  }
  std::vector<std::string> commands() const { return state().value("commands", std::vector<std::string>{}); }

  std::map<std::string, std::string> env() const {
    auto e = env_with_daemon_skip();
    if (daemon_allowed) e.erase("ZENTRAVOKE_BLE_NO_DAEMON");
    return e;
  }
  std::map<std::string, std::string> env_with_daemon_skip() const {
    return zv::cli::testing::program_env(
        dir, {{"ZENTRAVOKE_BLE_BACKEND", process ? process->backend() : "virtual:" + (dir / "none.sock").string()},
              {"ZENTRAVOKE_CONFIG", (dir / "conf" / "config.json").string()},
              {"ZENTRAVOKE_API_URL", stub.api_url()},
              {"ZENTRAVOKE_FACTORY_URL", stub.factory_url()},
              {"ZENTRAVOKE_BLE_NO_DAEMON", "1"},
              {"XDG_RUNTIME_DIR", (dir / "run").string()},
              {"XDG_DATA_HOME", (dir / "xdg-data").string()},
              {"NO_COLOR", "1"}});
  }
  // `zentravoke <args>`.
  ProgramResult program(const std::vector<std::string>& args) const {
    return zv::cli::testing::run_program(ZV_PROGRAM, args, env());
  }
  // `zentravoke [--json] ble ondrel <args>`.
  ProgramResult ondrel(std::vector<std::string> args, bool as_json = false) const {
    std::vector<std::string> line;
    if (as_json) line.push_back("--json");
    line.insert(line.end(), {"ble", "ondrel"});
    line.insert(line.end(), args.begin(), args.end());
    auto r = zv::cli::testing::run_program(ZV_PROGRAM, line, env());
    // The login token never reaches an output.
    EXPECT_EQ(r.out.find(token), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(token), std::string::npos) << r.err;
    return r;
  }

  // As ondrel(), for a run that may stay silent longer than run_program allows: bounded by
  // `limit` as a whole.
  ProgramResult ondrel_long(std::vector<std::string> args, std::chrono::seconds limit) const {
    args.insert(args.begin(), {"ble", "ondrel"});
    ProgramResult r;
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const pid_t pid = zv::cli::testing::spawn_program(ZV_PROGRAM, args, env(), &fa);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = pid > 0 ? 2 : 0;
    while (open_count > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
        ::kill(pid, SIGKILL);
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0)
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    for (auto& f : fds)
      if (f.fd >= 0) ::close(f.fd);
    int ws = 0;
    if (pid > 0) ::waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
  }

  bool daemon_allowed = false;  // a running BLE daemon is looked for
  fs::path dir;
  zv::testkit::CloudStub stub;
  zv::testkit::BindingCloud cloud{stub};
  std::unique_ptr<zv::testkit::VirtualAdapterProcess> process;
};

// A failed run: status 1, nothing on stdout, one "Error: " line naming `message`.
#define EXPECT_FAILS_WITH(result, message)                                                   \
  do {                                                                                       \
    const auto& r_ = (result);                                                               \
    EXPECT_EQ(r_.status, 1) << r_.out << r_.err;                                             \
    EXPECT_NE(r_.err.find(std::string("Error: ") + (message)), std::string::npos) << r_.err; \
  } while (0)

}  // namespace zv::cli::commands::ble::ondrel::testing
