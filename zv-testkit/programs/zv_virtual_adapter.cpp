// The virtual adapter as a process: serves the in-process Bluetooth fake, with the adapter in
// it, on a Unix socket for programs started with ZENTRAVOKE_BLE_BACKEND=virtual:<socket path>.
//
//   zv_virtual_adapter <socket path> [--mode normal|dfu|joycon]
//
// "normal" plays the adapter in its usual mode (advertisement, handshake); "dfu" plays it in
// firmware-update mode (the SMP server); "joycon" plays a Joy-Con 2 ("Joy-Con (L)") and a
// third-party clone ("Joy-Con 2 (R)") instead, and the adapter's side of the Joy-Con 2
// simulator. It prints "ready" once the socket accepts clients and
// runs until SIGINT or SIGTERM.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/virtual_adapter.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_ble_server.hpp>
#include <zv/testkit/virtual_joycon.hpp>

namespace {

int usage() {
  std::fputs("usage: zv_virtual_adapter <socket path> [--mode normal|dfu|joycon]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::string mode = "normal";
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--mode" && i + 1 < argc) mode = argv[++i];
    else if (!a.starts_with("-") && path.empty()) path = a;
    else return usage();
  }
  if (path.empty() || (mode != "normal" && mode != "dfu" && mode != "joycon")) return usage();
  try {
    asio::io_context io;
    auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
    std::shared_ptr<zv::platform::ble::BleBackend> served = ble;
    if (mode == "dfu") {
      ble->add_device(std::make_shared<zv::testkit::VirtualDfuAdapter>());
    } else if (mode == "joycon") {
      ble->add_device(std::make_shared<zv::testkit::VirtualJoycon2>());
      ble->add_device(std::make_shared<zv::testkit::VirtualCloneJoycon>());
      served = zv::testkit::make_jc2_host_backend(ble, io.get_executor());
    } else {
      ble->add_device(std::make_shared<zv::testkit::VirtualAdapter>());
    }
    zv::testkit::VirtualBleServer server(io.get_executor(), served, path);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](std::error_code, int) {
      server.stop();
      io.stop();
    });
    std::puts("ready");
    std::fflush(stdout);
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zv_virtual_adapter: %s\n", e.what());
    return 1;
  }
  return 0;
}
