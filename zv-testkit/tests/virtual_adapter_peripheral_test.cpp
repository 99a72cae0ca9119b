#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>
#include <zv/core/async.hpp>

namespace virtual_adapter_peripheral_test {

namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
namespace pw = zv::ble::peripheral_host;
using zv::core::Bytes;

namespace {
using zv::core::run_to_end;
}  // namespace

TEST(HostPeripheral, InfoExchangeAndAutomaticRebootAck) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto server = std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  pw::PeripheralConfig cfg{.local_name = "host", .session_key = {1, 2, 3, 4, 5, 6, 7, 8}};
  auto handle = run_to_end(io, pw::start_peripheral(cfg, server, io.get_executor()));
  ASSERT_TRUE(handle) << handle.error().message();
  ASSERT_TRUE(server->advertising());
  EXPECT_EQ(server->advertising()->service.to_string(), "ac7fa82c-acc0-4dc1-0102-030405060708");

  auto events = handle->subscribe_events();
  auto adapter = std::make_shared<zv::testkit::VirtualAdapterHost>(server, io.get_executor(), zv::ble::DeviceMode::NsPro);
  adapter->connect();
  EXPECT_TRUE(handle->is_subscribed(k::info_tx_char_uuid()));
  EXPECT_TRUE(handle->is_subscribed(k::nspro_report_char_uuid()));
  EXPECT_FALSE(handle->is_subscribed(k::info_rx_char_uuid()));

  // A Joy-Con 2 request and its acknowledgement, awaited on a receiver made before sending.
  auto exchange = [](pw::PeripheralHandle h) -> asio::awaitable<std::optional<o::Jc2Ack>> {
    auto rx = h.subscribe_info_rx();
    auto req = *o::encode_jc2_request(0x12, Bytes{0x34});
    auto sent = co_await pw::notify_info_tx(h, req);
    if (!sent) co_return std::nullopt;
    for (;;) {
      auto frame = co_await rx.recv();
      if (!frame) co_return std::nullopt;
      if (auto ack = o::decode_jc2_ack(*frame); ack && ack->subcmd == 0x12) co_return ack;
    }
  };
  auto ack = run_to_end(io, exchange(*handle));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, 0);
  EXPECT_EQ(ack->payload, Bytes{0x34});

  auto report = run_to_end(io, pw::notify_hid_report(*handle, Bytes(8, 0x7F), zv::ble::DeviceMode::NsPro));
  ASSERT_TRUE(report);
  ASSERT_EQ(adapter->reports().size(), 1u);

  adapter->request_reboot(2);
  io.run();
  io.restart();
  EXPECT_EQ(adapter->reboot_acks(), 1);
  bool ack_event = false;
  for (;;) {
    auto e = events.try_recv();
    if (!e) break;
    ack_event |= std::holds_alternative<pw::PeripheralEvent::RebootAckSent>(e->event);
  }
  EXPECT_TRUE(ack_event);

  // An empty write is forwarded and never answered with a REBOOT_ACK.
  server->central_write(k::info_rx_char_uuid(), {});
  io.run();
  io.restart();
  EXPECT_EQ(adapter->reboot_acks(), 1);

  EXPECT_TRUE(run_to_end(io, pw::stop_peripheral(std::move(*handle))));
  EXPECT_FALSE(server->advertising());
}

// A reader that looks again and again (the adapter program, every 20 ms) is handed only what
// came since its last look, and the host keeps no history of it: a long run of reports costs
// the same per report at its end as at its start.
TEST(HostPeripheral, ReceivedReportsAreHandedOverOnce) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto server = std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  auto handle = run_to_end(io, pw::start_peripheral({.local_name = "host"}, server, io.get_executor()));
  ASSERT_TRUE(handle) << handle.error().message();
  auto adapter = std::make_shared<zv::testkit::VirtualAdapterHost>(server, io.get_executor(), zv::ble::DeviceMode::Kbm);
  adapter->connect();
  auto send = [&](std::uint8_t first, int n) {
    for (int i = 0; i < n; ++i) {
      const auto sent = run_to_end(
          io, pw::notify_hid_report(*handle, Bytes(8, static_cast<std::uint8_t>(first + i)), zv::ble::DeviceMode::Kbm));
      ASSERT_TRUE(sent);
    }
  };
  auto firsts = [](const std::vector<Bytes>& reports) {
    std::vector<std::uint8_t> out;
    for (const auto& r : reports) out.push_back(r.at(0));
    return out;
  };
  send(1, 3);
  ASSERT_TRUE(run_to_end(io, pw::notify_info_tx(*handle, *o::encode_info_frame(0x8C, Bytes{0, 0}))));
  auto taken = adapter->take_received();
  EXPECT_EQ(firsts(taken.reports), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(taken.info_frames.size(), 1u);
  EXPECT_TRUE(adapter->reports().empty()) << "what was handed over is not kept";
  EXPECT_TRUE(adapter->info_frames().empty());

  send(4, 2);
  taken = adapter->take_received();
  EXPECT_EQ(firsts(taken.reports), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_TRUE(taken.info_frames.empty());
  EXPECT_TRUE(adapter->take_received().reports.empty());
  // The count of INFO frames still says the host has spoken.
  EXPECT_EQ(adapter->info_frames_received(), 1u);
  EXPECT_TRUE(run_to_end(io, pw::stop_peripheral(std::move(*handle))));
}

TEST(HostPeripheral, AdvertisedUuidAndManufacturerData) {
  namespace p = zv::ble::peripheral;
  p::PeripheralConfig cfg{.session_key = {0, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(p::advertised_uuid(cfg).to_string(), "ac7fa82c-acc0-4dc1-0000-000000000000");
  cfg.session_key = {0x0a, 1, 2, 3, 4, 5, 6, 0xff};
  EXPECT_EQ(p::derive_service_uuid(cfg.session_key).to_string(), "ac7fa82c-acc0-4dc1-0a01-0203040506ff");
  cfg.explicit_uuid = *zv::core::Uuid::parse("AC7FA82C-ACC0-4DC1-BACC-50524F445243");
  EXPECT_EQ(p::advertised_uuid(cfg), *cfg.explicit_uuid);
  cfg.bonded = true;
  cfg.device_mode = zv::ble::DeviceMode::Xbox360;
  cfg.firmware_version = {0, 7, 2};
  cfg.device_id = {9, 8, 7, 6, 5, 4, 3, 2};
  const std::array<std::uint8_t, 15> want{0x59, 0x00, 0x03, 0x01, 0x00, 0x07, 0x02, 9, 8, 7, 6, 5, 4, 3, 2};
  EXPECT_EQ(p::manufacturer_data_frame(cfg), want);
}

}  // namespace virtual_adapter_peripheral_test
