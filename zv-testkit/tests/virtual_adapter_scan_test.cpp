#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/ble/central.hpp>
#include <zv/testkit/virtual_adapter.hpp>
#include <zv/core/async.hpp>

namespace virtual_adapter_scan_test {

namespace c = zv::ble::central;
using zv::testkit::VirtualAdapter;
using namespace std::chrono_literals;

namespace {

// A device that is no adapter, with a name and a signal strength of its own.
class PlainDevice final : public zv::testkit::FakeDevice {
 public:
  PlainDevice(std::string id, std::string name, std::optional<std::int16_t> rssi) : id_(std::move(id)), name_(std::move(name)), rssi_(rssi) {}
  std::string id() const override { return id_; }
  zv::platform::ble::PeripheralProperties advertisement() const override {
    zv::platform::ble::PeripheralProperties p;
    p.local_name = name_;
    p.rssi = rssi_;
    p.address = std::array<std::uint8_t, 6>{0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x01};
    return p;
  }
  std::vector<zv::platform::ble::Service> gatt_services() const override { return {}; }
  void on_connect(std::shared_ptr<zv::testkit::FakeLink>) override {}
  void on_disconnect() override {}
  zv::platform::ble::BackendResult<zv::core::Bytes> on_read(const zv::core::Uuid&) override { return zv::core::Bytes{}; }
  zv::platform::ble::BackendResult<void> on_write(const zv::core::Uuid&, zv::core::Bytes, zv::platform::ble::WriteType,
                                                  zv::testkit::ArrivalTime) override {
    return {};
  }
  void on_subscription(const zv::core::Uuid&, bool) override {}

 private:
  std::string id_, name_;
  std::optional<std::int16_t> rssi_;
};

using zv::core::run_to_end;

}  // namespace

TEST(Scan, RecognisesAdaptersAndFindsTargets) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  ble->add_device(std::make_shared<VirtualAdapter>());
  ble->add_device(std::make_shared<PlainDevice>("AA:BB:CC:00:00:01", "joycon", -40));
  auto central = ble->central();

  auto body = [](std::shared_ptr<zv::platform::ble::Central> central, bool only)
      -> asio::awaitable<zv::ble::BleResult<std::vector<c::DiscoveredDevice>>> {
    auto a = co_await c::first_adapter(central);
    co_return co_await c::scan(*a, std::nullopt, 30ms, only, std::nullopt);
  };
  auto all = run_to_end(io, body(central, false));
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].rssi, -40) << "strongest first";
  ASSERT_TRUE((*all)[1].ondrel);
  EXPECT_EQ((*all)[1].ondrel->device_id, "0a00ff0102030405");
  EXPECT_EQ((*all)[0].address, "AA:BB:CC:00:00:01");

  auto adapters = run_to_end(io, body(central, true));
  ASSERT_TRUE(adapters);
  EXPECT_EQ(adapters->size(), 1u);

  auto bad_filter = [](std::shared_ptr<zv::platform::ble::Central> central)
      -> asio::awaitable<zv::ble::BleResult<std::vector<c::DiscoveredDevice>>> {
    auto a = co_await c::first_adapter(central);
    co_return co_await c::scan(*a, std::string("not-a-uuid"), 30ms, false, std::nullopt);
  };
  auto bad = run_to_end(io, bad_filter(central));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid UUID: not-a-uuid");

  auto wait = [](std::shared_ptr<zv::platform::ble::Central> central,
                 std::string target) -> asio::awaitable<zv::ble::BleResult<c::PeripheralPtr>> {
    auto a = co_await c::first_adapter(central);
    co_return co_await c::wait_for_peripheral(*a, target, 30ms);
  };
  auto by_address = run_to_end(io, wait(central, "aabbcc000001"));
  ASSERT_TRUE(by_address) << by_address.error().message();
  EXPECT_EQ((*by_address)->id(), "AA:BB:CC:00:00:01");
  EXPECT_TRUE(run_to_end(io, wait(central, "JOYCON")));
  auto part = run_to_end(io, wait(central, "joy"));
  ASSERT_FALSE(part);
  EXPECT_EQ(part.error().message(), "device joy not found");

  auto find = [](std::shared_ptr<zv::platform::ble::Central> central, std::string target)
      -> asio::awaitable<zv::ble::BleResult<std::optional<std::pair<c::PeripheralPtr, c::AdapterAdvertisement>>>> {
    auto a = co_await c::first_adapter(central);
    co_return co_await c::find_peripheral(*a, target, 30ms);
  };
  auto found = run_to_end(io, find(central, "0A00FF0102030405"));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->second.image_version, "0.7.2");
  auto none = run_to_end(io, find(central, "ffffffffffffffff"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(Scan, TextForms) {
  EXPECT_EQ(c::compact_id_text("AA:BB-Cc"), "aabbcc");
  zv::platform::ble::PeripheralProperties p;
  EXPECT_EQ(c::address_text(p), "");
  p.address_type = zv::platform::ble::AddressType::Random;
  EXPECT_EQ(c::address_text(p), "Random");
  p.address = std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 0};
  EXPECT_EQ(c::address_text(p), "Random") << "an all-zero address is no address";
  p.address = std::array<std::uint8_t, 6>{0x0a, 0, 0, 0, 0, 1};
  EXPECT_EQ(c::address_text(p), "0A:00:00:00:00:01");
}

}  // namespace virtual_adapter_scan_test
