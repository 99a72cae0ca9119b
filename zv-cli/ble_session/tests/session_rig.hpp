#pragma once
// A local session in the test process: the host peripheral on the in-process GATT server, the
// virtual adapter connected to it as central, and a runner for session lines that captures
// what they print.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

namespace zv::cli::commands::ble::session::testing {

struct Printed {
  std::string out;
  std::string err;
};

struct LineRun {
  LineResult<LineOutcome> result = std::unexpected(LineError{"did not finish", {}});
  Printed printed;
  bool ok() const { return result.has_value(); }
  std::string error() const { return result ? std::string() : result.error().chain(); }
};

template <class T>
T run_on(asio::io_context& io, asio::awaitable<T> op) {
  std::optional<T> out;
  io.restart();
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T v) {
    if (e) std::rethrow_exception(e);
    out.emplace(std::move(v));
    io.stop();
  });
  io.run();
  if (!out) throw std::runtime_error("operation did not finish");
  return std::move(*out);
}

class SessionRig {
 public:
  explicit SessionRig(DeviceMode mode = DeviceMode::Kbm, bool connect = true) {
    (void)testkit::test_home();
    ble_ = std::make_shared<testkit::FakeBle>(io.get_executor());
    gatt = std::static_pointer_cast<testkit::FakeGattServer>(ble_->gatt_server());
    adapter = std::make_shared<testkit::VirtualAdapterHost>(gatt, io.get_executor(), mode);
    zv::ble::peripheral::PeripheralConfig config;
    config.local_name = "Zentravoke-CLI";
    config.device_mode = mode;
    auto started = run_on(io, zv::ble::peripheral_host::start_peripheral(config, gatt, io.get_executor()));
    if (!started) throw std::runtime_error(started.error().message());
    session.peripheral = *started;
    session.mode = mode;
    // Short bounds: every wait of a test ends in well under a second.
    session.bounds.ready = std::chrono::milliseconds(300);
    session.bounds.subscribe = std::chrono::milliseconds(100);
    session.bounds.ack = std::chrono::milliseconds(300);
    session.bounds.transfer = std::chrono::milliseconds(300);
    session.bounds.diag = std::chrono::milliseconds(300);
    session.bounds.dfu_ack = std::chrono::milliseconds(300);
    session.bounds.auto_reboot_ack = std::chrono::milliseconds(300);
    session.bounds.unsubscribe = std::chrono::milliseconds(300);
    if (connect) {
      adapter->connect();
      settle();
    }
  }

  void settle() {
    io.restart();
    for (int i = 0; i < 100 && io.poll_one(); ++i) {
    }
  }

  LineRun line(std::string text) {
    LineRun r;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
      r.result = run_on(io, execute_local_line(std::move(text), session));
    } catch (...) {
      r.printed.out = ::testing::internal::GetCapturedStdout();
      r.printed.err = ::testing::internal::GetCapturedStderr();
      throw;
    }
    r.printed.out = ::testing::internal::GetCapturedStdout();
    r.printed.err = ::testing::internal::GetCapturedStderr();
    return r;
  }

  asio::io_context io;
  std::shared_ptr<testkit::FakeGattServer> gatt;
  std::shared_ptr<testkit::VirtualAdapterHost> adapter;
  LocalSession session;

 private:
  std::shared_ptr<testkit::FakeBle> ble_;
};

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace zv::cli::commands::ble::session::testing
