#pragma once
// What the `ble ondrel` end-to-end tests share: the built program run as a process with the
// `virtual` BLE backend, the virtual adapter's binding side in a process of its own (its state
// read back from the file it keeps), and the cloud stub with the binding cloud's state.

#include <gtest/gtest.h>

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
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

namespace zv::cli::commands::ble::ondrel::testing {

using nlohmann::json;
using zv::testkit::ProgramResult;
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
    return zv::testkit::program_env(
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
    return zv::testkit::run_program(ZV_PROGRAM, args, env());
  }
  // `zentravoke [--json] ble ondrel <args>`.
  ProgramResult ondrel(std::vector<std::string> args, bool as_json = false) const {
    std::vector<std::string> line;
    if (as_json) line.push_back("--json");
    line.insert(line.end(), {"ble", "ondrel"});
    line.insert(line.end(), args.begin(), args.end());
    auto r = zv::testkit::run_program(ZV_PROGRAM, line, env());
    // The login token never reaches an output.
    EXPECT_EQ(r.out.find(token), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(token), std::string::npos) << r.err;
    return r;
  }

  // As ondrel(), for a run bounded by `limit` as a whole.
  ProgramResult ondrel_long(std::vector<std::string> args, std::chrono::seconds limit) const {
    args.insert(args.begin(), {"ble", "ondrel"});
    return zv::testkit::run_program({.program = ZV_PROGRAM, .args = std::move(args), .env = env()}, limit);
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
