// The client's carrier over the control characteristics of an adapter in Peripheral DFU mode,
// reached as central on the in-process BLE fake, against the virtual binding adapter.
#include <zv/device_ondrel/ble_control.hpp>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/platform/ble.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/virtual_adapter_binding.hpp>

namespace ble_control_test {

namespace c = zv::device_ondrel::client;
namespace ops = zv::device_ondrel::operations;
namespace pb = zv::platform::ble;
using E = zv::device_ondrel::OndrelDeviceError;
using Faults = zv::testkit::VirtualBindingFaults;
using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 8> session{1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::uint8_t status_command = 0x01;

// The virtual adapter in Peripheral DFU mode, found and connected as central.
struct ControlRig {
  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<zv::testkit::VirtualBindingAdapter> adapter;
  std::shared_ptr<pb::Peripheral> peripheral;

  explicit ControlRig(Faults faults) {
    adapter = std::make_shared<zv::testkit::VirtualBindingAdapter>(
        std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server()), io.get_executor(),
        std::array<std::uint8_t, 8>{0x0a, 0, 0, 0, 0, 0, 0, 1}, std::move(faults));
    adapter->start_in_dfu(session);
    ble->add_device(adapter);
    peripheral = zv::core::run_to_end(io, find());
  }

  asio::awaitable<std::shared_ptr<pb::Peripheral>> find() {
    auto adapters = co_await ble->central()->adapters();
    if (!adapters || adapters->empty()) throw std::runtime_error("no adapter");
    auto p = co_await adapters->front()->peripheral(adapter->id());
    if (!p) throw std::runtime_error(p.error().text);
    auto connected = co_await (*p)->connect();
    if (!connected) throw std::runtime_error(connected.error().text);
    co_return *p;
  }
};

std::string shown(const zv::device_ondrel::DeviceResult<zv::protocol::ondrel_binding::Ack>& ack) {
  if (!ack) return ack.error().message();
  return fmt::format("status {} echo {} data {}", ack->status, ack->command, zv::core::hex::encode(ack->data));
}

// A late acknowledgement of an earlier command taken for this one would hand the caller another
// command's data; a silent adapter must end in the time-out, not a hang.
TEST(ControlExchange, TakesTheAcknowledgementOfItsOwnCommand) {
  struct Case {
    const char* why;
    std::function<void(Faults&)> fault;
    std::string answer;
  };
  const Case cases[] = {
      {"the status: mode 1, phase 2, outcome 0, the session, not confirmed", [](Faults&) {},
       "status 0 echo 1 data 0102000102030405060708"
       "00"},
      {"a late acknowledgement of another command first", [](Faults& f) { f.stale_dfu_acks = true; },
       "status 0 echo 1 data 0102000102030405060708"
       "00"},
      {"refused: the status comes back", [](Faults& f) { f.refuse_dfu_control = {status_command}; },
       "status 5 echo 1 data "},
      {"no acknowledgement", [](Faults& f) { f.silent_dfu_control = {status_command}; },
       "response timeout after 200ms"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    Faults faults;
    cs.fault(faults);
    ControlRig rig(std::move(faults));
    zv::device_ondrel::ble_control::ControlExchange exchange(rig.peripheral);
    const bool silent = cs.answer.starts_with("response timeout");
    auto ack = zv::core::run_to_end(
        rig.io, ops::dfu_control(exchange, status_command, {},
                                 silent ? 200ms : std::chrono::milliseconds(zv::testkit::hang_limit)));
    EXPECT_EQ(shown(ack), cs.answer);
  }
}

TEST(ControlExchange, OnlyDfuControlCommandsTravelThere) {
  ControlRig rig({});
  zv::device_ondrel::ble_control::ControlExchange exchange(rig.peripheral);
  std::vector<std::uint8_t> none;
  auto info = zv::core::run_to_end(rig.io, c::info(exchange, 0x09, 0x8d, std::move(none), 1s));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind, E::Kind::Unsendable);
  auto too_long =
      zv::core::run_to_end(rig.io, ops::dfu_control(exchange, status_command, std::vector<std::uint8_t>(255), 1s));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), E::unsendable("payload too long: 256"));
}

}  // namespace ble_control_test
