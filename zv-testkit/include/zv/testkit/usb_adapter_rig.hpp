#pragma once
// The virtual USB adapter on the in-process USB fake, with its vendor channel opened and a
// control client over it, for the tests and benchmarks of the adapter over USB (link them with
// zv_device_ondrel). `run` drives one scenario on the rig's own io_context: open, the body,
// close; the channel's reader keeps the loop busy until the close.

#include <functional>
#include <memory>
#include <stdexcept>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>
#include <zv/usb/ondrel_usb_channel.hpp>

namespace zv::testkit {

struct UsbAdapterRig {
  using Client = device_ondrel::usb_control::UsbControlClient;
  using Body = std::function<asio::awaitable<void>(Client&)>;

  asio::io_context io;
  std::shared_ptr<FakeUsb> host = std::make_shared<FakeUsb>();
  std::shared_ptr<VirtualUsbAdapter> adapter = std::make_shared<VirtualUsbAdapter>();

  UsbAdapterRig() { host->add_device(adapter); }

  void run(Body body) {
    auto scenario = [](UsbAdapterRig* rig, Body body) -> asio::awaitable<void> {
      auto ch = co_await usb::ondrel_usb_channel::OndrelUsbChannel::open(*rig->host, rig->adapter->entry());
      if (!ch) throw std::runtime_error(ch.error().message());
      Client client(*ch);
      std::exception_ptr failed;
      try {
        co_await body(client);
      } catch (...) {
        failed = std::current_exception();
      }
      co_await (*ch)->close();
      if (failed) std::rethrow_exception(failed);
    };
    core::run_to_end(io, scenario(this, std::move(body)));
  }
};

}  // namespace zv::testkit
