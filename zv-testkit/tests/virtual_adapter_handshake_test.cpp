#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/testkit/virtual_adapter.hpp>
#include <zv/core/async.hpp>

namespace virtual_adapter_handshake_test {

namespace c = zv::ble::central;
namespace o = zv::ble::ondrel;
using zv::ble::BleError;
using zv::testkit::VirtualAdapter;
using zv::testkit::VirtualAdapterConfig;
using zv::testkit::VirtualAdapterFaults;
using Protocol = VirtualAdapterConfig::Protocol;
using namespace std::chrono_literals;

namespace {

struct Rig {
  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<VirtualAdapter> adapter;

  explicit Rig(VirtualAdapterConfig cfg = {}, VirtualAdapterFaults f = {})
      : adapter(std::make_shared<VirtualAdapter>(cfg, f)) {
    ble->add_device(adapter);
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    return zv::core::run_to_end(io, std::move(op));
  }

  // Finds the adapter, connects and runs the handshake.
  zv::ble::BleResult<o::HandshakeOutcome> handshake(std::optional<o::HandshakeKeySource> src,
                                                    std::optional<zv::ble::DeviceMode> mode,
                                                    std::chrono::nanoseconds t = 200ms) {
    auto central = ble->central();
    auto body = [](std::shared_ptr<zv::platform::ble::Central> central, std::string id,
                   std::optional<o::HandshakeKeySource> src, std::optional<zv::ble::DeviceMode> mode,
                   std::chrono::nanoseconds t) -> asio::awaitable<zv::ble::BleResult<o::HandshakeOutcome>> {
      auto a = co_await c::first_adapter(central);
      if (!a) co_return std::unexpected(a.error());
      auto p = co_await (*a)->peripheral(id);
      if (!p) co_return std::unexpected(BleError::platform(p.error().text));
      auto conn = co_await c::connect(*p);
      if (!conn) co_return std::unexpected(conn.error());
      co_return co_await o::handshake(*p, src, t, mode);
    };
    return run(body(central, adapter->id(), std::move(src), mode, t));
  }
};

const o::HandshakeKeySource zero_key{o::HandshakeKeySource::Kind::Zero, ""};

}  // namespace

TEST(VirtualAdapterHandshake, V07WithDeviceTypeSwitch) {
  Rig rig;
  auto r = rig.handshake(o::HandshakeKeySource{o::HandshakeKeySource::Kind::Phone, "+15550100"},
                         zv::ble::DeviceMode::Xbox360);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->protocol, o::HandshakeProtocol::V07);
  EXPECT_EQ(r->device_id, "0a00ff0102030405");
  EXPECT_EQ(r->firmware_version, "0.7.2");
  EXPECT_EQ(r->session_key_sent, r->session_key_received);
  EXPECT_EQ(r->session_key_sent,
            o::session_key_text(o::hash_key_text("+15550100", std::string_view("0a00ff0102030405"))));
  EXPECT_TRUE(r->reboot_acked);
  EXPECT_EQ(r->device_type, zv::ble::DeviceMode::Xbox360);
  EXPECT_EQ(rig.adapter->device_type(), 3);
  EXPECT_TRUE(rig.adapter->reboot_approved());
  ASSERT_TRUE(rig.adapter->session_key());
  EXPECT_EQ(o::session_key_text(*rig.adapter->session_key()), r->session_key_sent);
}

TEST(VirtualAdapterHandshake, V07Faults) {
  struct Case {
    const char* why;
    VirtualAdapterFaults faults;
    std::optional<zv::ble::DeviceMode> mode;
    std::string error;  // empty: success
  };
  VirtualAdapterFaults reject;
  reject.reject_device_type = true;
  VirtualAdapterFaults other_type;
  other_type.report_other_device_type = true;
  VirtualAdapterFaults corrupt;
  corrupt.corrupt_key_echo = true;
  VirtualAdapterFaults short_ack;
  short_ack.short_key_ack = true;
  VirtualAdapterFaults dropped;
  dropped.drop_replies = 2;  // the key acknowledgement and the reboot request
  VirtualAdapterFaults slow;
  slow.reply_delay = 500ms;
  VirtualAdapterFaults flood;
  flood.flood = 50;
  const Case cases[] = {
      {"device type refused", reject, zv::ble::DeviceMode::NsPro,
       "handshake rejected: Device-type write rejected (status=1)"},
      {"device type not applied", other_type, zv::ble::DeviceMode::Kbm,
       ""},  // the adapter reports kbm, which was its type already
      {"other type read back", other_type, zv::ble::DeviceMode::Xbox360,
       "handshake rejected: Device-type mismatch after write: requested xbox360, got 0x01"},
      {"short key acknowledgement", short_ack, std::nullopt,
       "invalid frame: SESSION_KEY_WRITE_ACK too short: 8"},
      {"no reply at all", dropped, std::nullopt, "operation timed out after 200ms"},
      {"reply later than the bound", slow, std::nullopt, "operation timed out after 200ms"},
      {"unrelated frames flood the channel", flood, zv::ble::DeviceMode::NsPro, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    Rig rig({}, k.faults);
    auto r = rig.handshake(zero_key, k.mode);
    if (k.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), k.error);
    }
  }
  {
    SCOPED_TRACE("key echo differs");
    VirtualAdapterFaults f;
    f.corrupt_key_echo = true;
    Rig rig({}, f);
    auto r = rig.handshake(zero_key, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "handshake rejected: Session key mismatch — sent ****************, got ****************");
  }
}

TEST(VirtualAdapterHandshake, V07RebootBeforeAckAndMissingSource) {
  VirtualAdapterFaults f;
  f.reboot_before_ack = true;
  Rig rig({}, f);
  auto r = rig.handshake(zero_key, std::nullopt);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->session_key_received, "");
  EXPECT_TRUE(r->reboot_acked);

  Rig none;
  auto n = none.handshake(std::nullopt, std::nullopt);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind, BleError::Kind::Other);
  EXPECT_FALSE(none.adapter->session_key()) << "nothing written without a key source";
}

TEST(VirtualAdapterHandshake, Legacy) {
  VirtualAdapterConfig cfg;
  cfg.protocol = Protocol::Legacy;
  cfg.firmware_version = {0, 6, 1};
  Rig rig(cfg);
  auto r = rig.handshake(std::nullopt, zv::ble::DeviceMode::NsPro);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->protocol, o::HandshakeProtocol::Legacy);
  EXPECT_EQ(r->firmware_version, "0.6.1");
  EXPECT_EQ(r->session_key_sent, o::session_key_text(*o::derive_session_key("0a00ff0102030405")));
  EXPECT_EQ(r->session_key_received, r->session_key_sent);
  EXPECT_FALSE(r->reboot_acked);
  EXPECT_FALSE(r->device_type);

  VirtualAdapterFaults silent;
  silent.drop_replies = 1;
  Rig quiet(cfg, silent);
  auto t = quiet.handshake(std::nullopt, std::nullopt, 300ms);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "operation timed out after 300ms");
}

TEST(Central, ConnectionPolicy) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  VirtualAdapterConfig a, b, d;
  a.address = "AA:00:00:00:00:01";
  b.address = "AA:00:00:00:00:02";
  d.address = "AA:00:00:00:00:03";
  zv::testkit::FakePeripheralFaults one_hang;
  one_hang.connect_hangs = 1;
  zv::testkit::FakePeripheralFaults refused;
  refused.connect_fails = true;
  zv::testkit::FakePeripheralFaults always;
  always.connect_hangs = 2;
  ble->add_device(std::make_shared<VirtualAdapter>(a), one_hang);
  ble->add_device(std::make_shared<VirtualAdapter>(b), refused);
  ble->add_device(std::make_shared<VirtualAdapter>(d), always);
  const c::Bounds bounds{.operation = 50ms, .disconnection = 20ms, .retry_pause = 5ms};

  auto attempt = [](std::shared_ptr<zv::platform::ble::Central> central, std::string id,
                    c::Bounds b) -> asio::awaitable<zv::ble::BleResult<void>> {
    auto ad = co_await c::first_adapter(central);
    auto p = co_await (*ad)->peripheral(id);
    co_return co_await c::connect(*p, b);
  };
  auto run = [&](std::string id) {
    std::optional<zv::ble::BleResult<void>> out;
    asio::co_spawn(io, attempt(ble->central(), id, bounds), [&](std::exception_ptr, zv::ble::BleResult<void> r) {
      out = r;
    });
    io.run();
    io.restart();
    return *out;
  };
  EXPECT_TRUE(run(a.address));
  EXPECT_EQ(ble->connect_calls(a.address), 2);
  EXPECT_EQ(ble->disconnect_calls(a.address), 1);

  auto r = run(b.address);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, BleError::Kind::Platform);
  EXPECT_EQ(ble->connect_calls(b.address), 1) << "a platform error is not retried";
  EXPECT_EQ(ble->disconnect_calls(b.address), 0);

  r = run(d.address);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "operation timed out after 50ms");
  EXPECT_EQ(ble->disconnect_calls(d.address), 2);
}

TEST(Central, MissingAdapter) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  ble->add_device(std::make_shared<VirtualAdapter>());
  ble->remove_adapter();
  std::optional<zv::ble::BleResult<c::AdapterPtr>> out;
  asio::co_spawn(io, c::first_adapter(ble->central()),
                 [&](std::exception_ptr, zv::ble::BleResult<c::AdapterPtr> r) { out = r; });
  io.run();
  ASSERT_TRUE(out);
  ASSERT_FALSE(*out);
  EXPECT_EQ(out->error().message(), "adapter error: no BLE adapter found (powered off?)");
}

}  // namespace virtual_adapter_handshake_test
