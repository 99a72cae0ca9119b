#pragma once
// A whole BLE daemon in the test process: the foreground run on the in-process GATT server,
// the virtual adapter connected to it as central, and clients on the real socket.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/storage/bonds.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/run.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

namespace zv::ble_daemon::testing {

using nlohmann::json;
inline constexpr const char* raw_key = "0x0102030405060708";

class DaemonRig {
 public:
  explicit DaemonRig(ble::DeviceMode adapter_mode = ble::DeviceMode::Kbm, testkit::VirtualJc2Config jc2 = {}) {
    (void)testkit::test_home();
    ::setenv("XDG_RUNTIME_DIR", testkit::test_home().path().c_str(), 1);
    ble_ = std::make_shared<testkit::FakeBle>(io.get_executor());
    gatt = std::static_pointer_cast<testkit::FakeGattServer>(ble_->gatt_server());
    adapter = std::make_shared<testkit::VirtualAdapterHost>(gatt, io.get_executor(), adapter_mode, jc2);
  }
  ~DaemonRig() {
    if (running_) stop();
    io.stop();
  }

  // Starts the daemon; true once it serves (its peripheral advertises and the adapter is
  // connected), false when the run ended first (its error in `run_error`).
  bool start(state::DaemonOptions options) {
    server::RunEnvironment env;
    auto g = gatt;
    env.gatt_server = [g] { return g; };
    env.log = [this](server::LogLevel l, std::string t) {
      std::lock_guard lk(log_m_);
      logs_.emplace_back(l, std::move(t));
    };
    env.watch_ctrl_c = false;
    finished_ = false;
    asio::co_spawn(io, server::run(std::move(options), env),
                   [this](std::exception_ptr, std::expected<void, std::string> r) {
                     finished_ = true;
                     run_result = std::move(r);
                   });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished_ && !gatt->advertising() && std::chrono::steady_clock::now() < deadline)
      io.run_one_for(std::chrono::milliseconds(20));
    if (finished_ || !gatt->advertising()) return false;
    adapter->connect();
    running_ = true;
    settle();
    return true;
  }

  // Asks the daemon to stop and waits for its run to end.
  void stop() {
    auto r = drive(client::call("shutdown", std::nullopt, std::chrono::seconds(5)));
    (void)r;
    wait_until([&] { return finished_; });
    running_ = false;
  }

  // Runs the loop until `op` finishes (at most 20 s) and returns its value.
  template <class T>
  T drive(asio::awaitable<T> op) {
    auto out = std::make_shared<std::optional<T>>();
    asio::co_spawn(io, std::move(op), [out](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      out->emplace(std::move(v));
    });
    wait_until([&] { return out->has_value(); });
    if (!out->has_value()) throw std::runtime_error("operation did not finish");
    return std::move(**out);
  }

  // One call through the client; the reply's result or the client's error text.
  std::expected<json, std::string> call(std::string method, std::optional<json> params = std::nullopt,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return drive(client::call(std::move(method), std::move(params), timeout));
  }

  template <class F>
  void wait_until(F ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready() && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(20));
  }
  // Lets posted work (adapter answers, forwarded events) run.
  void settle() { for (int i = 0; i < 50 && io.poll_one(); ++i) {} }

  bool logged(server::LogLevel level, std::string_view prefix) {
    std::lock_guard lk(log_m_);
    for (const auto& [l, t] : logs_)
      if (l == level && t.starts_with(prefix)) return true;
    return false;
  }
  std::string log_text() {
    std::lock_guard lk(log_m_);
    std::string out;
    for (const auto& [l, t] : logs_) out += std::to_string(static_cast<int>(l)) + " " + t + "\n";
    return out;
  }

  static void write_bonds(std::vector<ble::storage::bonds::BondEntry> entries) {
    ble::storage::bonds::BondStore store{ble::storage::bonds::bond_file_path(), {}};
    store.file.bonds = std::move(entries);
    auto saved = ble::storage::bonds::save_bonds(store);
    if (!saved) throw std::runtime_error(saved.error().message());
  }
  // Every bond in the file (the store's loader hands out only the newest).
  static std::vector<ble::storage::bonds::BondEntry> read_bonds() {
    std::vector<ble::storage::bonds::BondEntry> out;
    std::ifstream in(ble::storage::bonds::bond_file_path());
    const auto doc = json::parse(in, nullptr, false);
    if (doc.is_discarded()) return out;
    for (const auto& item : doc["bonds"]) out.push_back(*ble::storage::bonds::BondEntry::deserialize(item.dump()));
    return out;
  }
  static ble::storage::bonds::BondEntry bond(std::string id, std::uint8_t type) {
    ble::storage::bonds::BondEntry b;
    b.deviceId = std::move(id);
    b.sessionKey = "0102030405060708";
    b.deviceType = type;
    b.imageVersion = "1.2.3";
    return b;
  }

  asio::io_context io;
  std::shared_ptr<testkit::FakeGattServer> gatt;
  std::shared_ptr<testkit::VirtualAdapterHost> adapter;
  std::optional<std::expected<void, std::string>> run_result;

 private:
  std::shared_ptr<testkit::FakeBle> ble_;
  bool finished_ = false;
  bool running_ = false;
  std::mutex log_m_;
  std::vector<std::pair<server::LogLevel, std::string>> logs_;
};

}  // namespace zv::ble_daemon::testing
