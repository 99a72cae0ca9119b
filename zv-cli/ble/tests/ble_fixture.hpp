#pragma once
// What the `ble` command tests share: the test program's home (bonds.json, ble.log), a
// configuration file of the test's own, output capture, and a runner for command coroutines
// on a single-threaded loop that also drives the in-process Bluetooth double.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/common.hpp>
#include <zv/platform/credentials.hpp>
#include <zv/testkit/memory_credentials.hpp>
#include <zv/testkit/temp_home.hpp>

namespace zv::cli::commands::ble::testing {

struct Output {
  bool ok = false;
  std::string error;
  std::string out;
  std::string err;
};

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string bond_json(const std::string& device_id, const std::string& key, int type = 1,
                             const std::string& version = "0.7.2", const std::string& source = "zero") {
  return R"({"deviceId": ")" + device_id + R"(", "sessionKey": ")" + key + R"(", "deviceType": )" +
         std::to_string(type) + R"(, "imageVersion": ")" + version + R"(", "keySource": ")" + source +
         R"(", "bondedAt": "2025-01-02T03:04:05Z"})";
}

class BleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZENTRAVOKE_CONFIG", (home / "test-config.json").string().c_str(), 1);
    std::filesystem::remove(home / "test-config.json");
    std::filesystem::remove(bonds_path());
    std::filesystem::remove(home / ".zentravoke" / "ble.log");
  }
  void TearDown() override {
    ctx_.reset();
    ::unsetenv("ZENTRAVOKE_CONFIG");
  }

  std::filesystem::path bonds_path() const { return home / ".zentravoke" / "bonds.json"; }
  void write_bonds(const std::vector<std::string>& entries) {
    std::string text = R"({"version": 1, "bonds": [)";
    for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
    write_text(bonds_path(), text + "]}");
  }
  // Logged in as `phone` with the given default adapter (none when empty).
  void log_in(const std::string& phone, const std::string& default_device = "") {
    std::string ble = default_device.empty()
                          ? "{}"
                          : R"({"defaultDeviceByPhone": {")" + phone + R"(": ")" + default_device + R"("}})";
    write_text(home / "test-config.json",
               R"({"auth": {"phoneNumber": ")" + phone + R"(", "username": "ann", "token": "t"}, "ble": )" + ble + "}");
  }
  app::config::ConfigStore store() { return app::config::ConfigStore::load(creds); }

  // The context of one command on `io`: `ble` as its Bluetooth stack, the configuration as the
  // test's file holds it now, and the output mode. It lasts until the next one is made.
  app::Context& context(std::shared_ptr<zv::platform::ble::BleBackend> ble, bool json) {
    ctx_ = std::make_unique<app::Context>(io.get_executor(), json);
    ctx_->set_ble(std::move(ble));
    ctx_->set_config(std::make_unique<app::config::ConfigStore>(store()));
    return *ctx_;
  }

  template <class F>
  Output capture(F&& fn) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Output o;
    auto r = fn();
    o.ok = r.has_value();
    if (!r) o.error = r.error().message;
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
  }

  // Runs a command coroutine on `io` (which also runs the Bluetooth double) to its end.
  Output run(const std::function<asio::awaitable<link::CmdResult<void>>()>& make) {
    return capture([&] {
      std::optional<link::CmdResult<void>> result;
      io.restart();
      asio::co_spawn(io, make(), [&](std::exception_ptr e, link::CmdResult<void> r) {
        if (e) std::rethrow_exception(e);
        result = std::move(r);
        io.stop();
      });
      io.run();
      return result ? *result : link::CmdResult<void>(std::unexpected(link::CmdError{"did not finish", {}}));
    });
  }

  const std::filesystem::path& home = zv::testkit::test_home().path();
  std::shared_ptr<zv::testkit::MemoryCredentialStore> creds =
      std::make_shared<zv::testkit::MemoryCredentialStore>();
  asio::io_context io;

 private:
  std::unique_ptr<app::Context> ctx_;
};

inline std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }

}  // namespace zv::cli::commands::ble::testing
