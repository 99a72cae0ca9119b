#pragma once
// A running host peripheral with the virtual adapter connected to it, on the in-process GATT
// fake: the BLE carrier of the adapter client in this package's tests.

#include <memory>
#include <optional>
#include <stdexcept>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

namespace zv::device_ondrel::host_rig {

namespace pw = zv::ble::peripheral_host;

// A running host peripheral with the virtual adapter connected to it.
struct HostRig {
  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<zv::testkit::FakeGattServer> server =
      std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  std::optional<pw::PeripheralHandle> handle;
  std::shared_ptr<zv::testkit::VirtualAdapterHost> adapter;

  explicit HostRig(zv::testkit::VirtualJc2Config jc2 = {}) {
    pw::PeripheralConfig cfg{.local_name = "host", .session_key = {1, 2, 3, 4, 5, 6, 7, 8}};
    auto started = core::run_to_end(io, pw::start_peripheral(cfg, server, io.get_executor()));
    if (!started) throw std::runtime_error(started.error().message());
    handle = std::move(*started);
    adapter = std::make_shared<zv::testkit::VirtualAdapterHost>(server, io.get_executor(), zv::ble::DeviceMode::NsPro,
                                                                std::move(jc2));
    adapter->connect();
  }
  ~HostRig() { core::run_to_end(io, pw::stop_peripheral(std::move(*handle))); }

  DeviceResult<client::Reply> ask(client::Exchange& ex, client::Request r, std::chrono::milliseconds limit) {
    return core::run_to_end(io, ex.request(std::move(r), limit));
  }
};

}  // namespace zv::device_ondrel::host_rig
