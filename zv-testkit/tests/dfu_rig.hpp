/*
 * Building the rig runs the whole handshake inside the constructor, so a rig that exists holds an
 * engaged `client`; a failed connect, discovery or SMP open throws instead. The constructor goes
 * through the same `run` that later operations use, on the one `io` whose executor the fake stack
 * was given.
 */
#pragma once
// A virtual DFU adapter on the in-process fake stack, connected, discovered and with its SMP
// channel open; `run` drives one operation on the rig's own io_context to its end.

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <asio/io_context.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/core/async.hpp>

namespace zv::testkit::test {

struct DfuRig {
  // Declared first because `ble` takes its executor while being initialised; members are destroyed
  // in reverse, so `io` outlives the others.
  asio::io_context io;
  std::shared_ptr<FakeBle> ble = std::make_shared<FakeBle>(io.get_executor());
  std::shared_ptr<VirtualDfuAdapter> adapter;
  std::optional<::zv::ble::dfu::DfuClient> client;

  explicit DfuRig(VirtualDfuFaults f = {})
      : adapter(std::make_shared<VirtualDfuAdapter>("C0:FF:EE:00:00:DF", f)) {
    namespace c = zv::ble::central;
    namespace dfu = zv::ble::dfu;
    ble->add_device(adapter);
    // Captures nothing: what it needs comes in as by-value parameters, which the coroutine frame
    // keeps across each `co_await`.
    auto open = [](std::shared_ptr<zv::platform::ble::Central> central, std::string id,
                   std::optional<dfu::DfuClient>* out) -> asio::awaitable<zv::ble::BleResult<void>> {
      auto a = co_await c::first_adapter(central);
      auto p = co_await (*a)->peripheral(id);
      auto conn = co_await c::connect(*p);
      if (!conn) co_return conn;
      auto d = co_await c::discover_services(*p);
      if (!d) co_return d;
      out->emplace(dfu::DfuClient::create(*p));
      co_return co_await dfu::open_smp(**out);
    };
    auto r = run(open(ble->central(), adapter->id(), &client));
    if (!r) throw std::runtime_error(r.error().message());
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    return zv::core::run_to_end(io, std::move(op));
  }
};

}  // namespace zv::testkit::test
