#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/usb/ondrel_usb_channel.hpp>

namespace ondrel_usb_channel_test {

namespace {

namespace pu = zv::platform::usb;
namespace ch = zv::usb::ondrel_usb_channel;
using zv::core::Bytes;

// A device whose vendor interface echoes each OUT transfer back as one IN transfer; tests shape
// its interfaces and endpoints.
class EchoDevice final : public zv::testkit::FakeUsbDevice {
 public:
  pu::DeviceEntry e{"1-4", 0x1915, 0xEEEE, 0x0100, {}, std::string("Ondrel"), std::string("E1"), {{0, 0xFF, 0xA1, 0x01}}};
  std::vector<pu::AltSetting> config{{0, 0, {{0x01, pu::TransferType::Bulk}, {0x81, pu::TransferType::Bulk}}}};
  std::shared_ptr<zv::testkit::FakeUsbPort> port;
  std::vector<Bytes> outs;

  pu::DeviceEntry entry() const override { return e; }
  std::vector<pu::AltSetting> configuration() const override { return config; }
  void on_open(std::shared_ptr<zv::testkit::FakeUsbPort> p) override { port = std::move(p); }
  void on_close() override { port.reset(); }
  void on_out(std::uint8_t, Bytes data) override {
    outs.push_back(data);
    if (port) port->to_host(std::move(data));
  }
};

struct Rig {
  asio::io_context io;
  zv::testkit::FakeUsb host;
  std::shared_ptr<EchoDevice> dev = std::make_shared<EchoDevice>();

  template <class T>
  T run(asio::awaitable<T> op) {
    return zv::core::run_to_end(io, std::move(op));
  }
  // Opening alone: for the failures, which leave no reader behind.
  std::expected<std::shared_ptr<ch::OndrelUsbChannel>, ch::BackendError> open(zv::testkit::FakeUsbFaults f = {}) {
    host.add_device(dev, f);
    return run(ch::OndrelUsbChannel::open(host, dev->e));
  }
  // Opens, runs `body` and closes, in one run of the loop (the reader keeps the loop busy until
  // the channel is closed).
  using Body = std::function<asio::awaitable<void>(std::shared_ptr<ch::OndrelUsbChannel>)>;
  void with_channel(Body body) {
    host.add_device(dev);
    auto scenario = [](Rig* rig, Body body) -> asio::awaitable<void> {
      auto c = co_await ch::OndrelUsbChannel::open(rig->host, rig->dev->e);
      EXPECT_TRUE(c.has_value());
      if (!c) co_return;
      co_await body(*c);
      co_await (*c)->close();
    };
    run(scenario(this, std::move(body)));
  }
};

TEST(OndrelUsbChannel, ChoosesTheVendorInterface) {
  struct Case {
    const char* why;
    std::vector<pu::InterfaceEntry> interfaces;
    std::optional<std::uint8_t> chosen;
  };
  const Case cases[] = {
      {"the A1/01 vendor interface wins over an earlier plain one", {{0, 0x02, 2, 1}, {1, 0xFF, 0, 0}, {3, 0xFF, 0xA1, 0x01}}, 3},
      {"else the first vendor interface", {{4, 0xFF, 1, 0}, {5, 0xFF, 2, 0}}, 4},
      {"no vendor interface at all", {{0, 0x02, 2, 1}, {1, 0x0A, 0, 0}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    pu::DeviceEntry e;
    e.interfaces = c.interfaces;
    EXPECT_EQ(ch::OndrelUsbChannel::vendor_interface(e), c.chosen);
  }
}

TEST(OndrelUsbChannel, OpeningFailures) {
  struct Case {
    const char* why;
    std::function<void(EchoDevice&)> shape;
    zv::testkit::FakeUsbFaults faults;
    std::string text;
  };
  const Case cases[] = {
      {"no vendor interface", [](EchoDevice& d) { d.e.interfaces = {{0, 0x03, 0, 0}}; }, {},
       "device not found: no vendor-class (0xFF) interface found on Ondrel device"},
      {"the host cannot open it", {}, {.open_fails = true},
       "backend-specific: failed to open USB device: Access denied (insufficient permissions)"},
      {"the device refuses this user", {}, {.claim_fails = true},
       "permission denied: failed to claim interface 0: Access denied (insufficient permissions)"},
      {"another program or a driver holds the interface", {},
       {.claim_fails = true, .claim_refusal = pu::UsbError::Kind::busy},
       "backend-specific: interface 0 is busy: another program or a kernel driver has claimed it (Resource busy)"},
      {"the device lacks the interface", {}, {.claim_fails = true, .claim_refusal = pu::UsbError::Kind::not_found},
       "device not found: the device has no interface 0 (Entity not found)"},
      {"the device went away", {}, {.claim_fails = true, .claim_refusal = pu::UsbError::Kind::no_device},
       "disconnected: the device went away before interface 0 was claimed (No such device (it may have been "
       "disconnected))"},
      {"a refusal of no known kind", {}, {.claim_fails = true, .claim_refusal = pu::UsbError::Kind::other},
       "backend-specific: failed to claim interface 0: Other error"},
      {"no active configuration", {}, {.not_configured = true},
       "backend-specific: failed to get active configuration: device is not configured"},
      {"an IN endpoint only: the missing OUT is named",
       [](EchoDevice& d) { d.config = {{0, 0, {{0x81, pu::TransferType::Bulk}}}}; }, {},
       "device not found: no bulk OUT endpoint found on vendor interface"},
      {"interrupt endpoints do not count",
       [](EchoDevice& d) { d.config = {{0, 0, {{0x01, pu::TransferType::Bulk}, {0x81, pu::TransferType::Interrupt}}}}; }, {},
       "device not found: no bulk IN endpoint found on vendor interface"},
      {"endpoints of another interface do not count",
       [](EchoDevice& d) { d.config = {{1, 0, {{0x01, pu::TransferType::Bulk}, {0x81, pu::TransferType::Bulk}}}}; }, {},
       "device not found: no bulk OUT endpoint found on vendor interface"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Rig rig;
    if (c.shape) c.shape(*rig.dev);
    auto r = rig.open(c.faults);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.text);
  }
}

TEST(OndrelUsbChannel, FirstBulkEndpointOfEachDirectionAcrossAlternateSettings) {
  Rig rig;
  rig.dev->config = {{0, 0, {{0x82, pu::TransferType::Interrupt}}},
                     {0, 1, {{0x83, pu::TransferType::Bulk}, {0x02, pu::TransferType::Bulk}, {0x84, pu::TransferType::Bulk}}}};
  rig.with_channel([](std::shared_ptr<ch::OndrelUsbChannel> c) -> asio::awaitable<void> {
    EXPECT_EQ(c->out_endpoint(), 0x02);
    EXPECT_EQ(c->in_endpoint(), 0x83);
    co_return;
  });
}

TEST(OndrelUsbChannel, EachTransferIsOneItemAndTheReaderOutlivesQuietGaps) {
  Rig rig;
  rig.with_channel([dev = rig.dev](std::shared_ptr<ch::OndrelUsbChannel> channel) -> asio::awaitable<void> {
    // Nobody listens: the transfer is dropped, and reception goes on for later subscribers.
    dev->port->to_host(Bytes{9, 9});
    auto idle = channel->subscribe();
    (void)co_await zv::core::timeout_or_none(idle.recv(), std::chrono::milliseconds(50));
    auto rx = channel->subscribe();
    auto sent = co_await channel->send(Bytes(600, 1));
    EXPECT_TRUE(sent);
    sent = co_await channel->send(Bytes(600, 2));
    EXPECT_TRUE(sent);
    dev->port->to_host(Bytes{});  // an empty transfer gives no item
    dev->port->to_host(Bytes{7});
    for (const auto& want : {Bytes(600, 1), Bytes(600, 2), Bytes{7}}) {
      auto item = co_await rx.recv();
      EXPECT_TRUE(item);
      if (item) {
        EXPECT_EQ(*item->data, want);  // transfers are neither joined nor split
      }
    }
    co_await channel->close();
    co_await channel->close();  // the second close returns at once
  });
}

TEST(OndrelUsbChannel, UnpluggedAdapterFailsSendsAndTellsItsReceivers) {
  Rig rig;
  rig.with_channel([&rig](std::shared_ptr<ch::OndrelUsbChannel> channel) -> asio::awaitable<void> {
    auto rx = channel->subscribe();
    EXPECT_FALSE(channel->failure().has_value());
    rig.host.unplug("1-4");
    Bytes one{1};
    auto sent = co_await channel->send(std::move(one));
    EXPECT_FALSE(sent);
    const std::string unplugged = "backend-specific: bulk OUT transfer failed: device disconnected";
    if (!sent) {
      EXPECT_EQ(sent.error().message(), unplugged);
    }
    // A waiting receiver hears the end, and so does one that subscribes later; the channel
    // says why. The bound is only there for a hang: the reader's end must wake the wait.
    const zv::core::BroadcastError closed{zv::core::BroadcastError::Kind::closed};
    auto item = co_await rx.recv_until(std::chrono::steady_clock::now() + zv::testkit::hang_limit);
    EXPECT_TRUE(item.has_value()) << "the wait was not woken";
    if (item) {
      EXPECT_EQ(*item, std::unexpected(closed));
    }
    auto later = channel->subscribe();
    EXPECT_EQ(later.try_recv(), std::unexpected(closed));
    const auto why = channel->failure();
    EXPECT_EQ(why ? why->message() : "", "disconnected: bulk IN transfer failed: device disconnected");
  });
}

// A device whose IN endpoint, once `go` is notified, delivers `transfers` and then fails with
// `end`; everything else works. For the failures the test kit's host cannot make.
class FailingIn final : public pu::Device {
 public:
  FailingIn(std::vector<Bytes> transfers, pu::TransferError end) : transfers_(std::move(transfers)), end_(end) {}
  asio::awaitable<pu::UsbResult<void>> claim_interface(std::uint8_t) override { co_return pu::UsbResult<void>{}; }
  asio::awaitable<pu::UsbResult<std::vector<pu::AltSetting>>> active_configuration() override {
    co_return std::vector<pu::AltSetting>{{0, 0, {{0x01, pu::TransferType::Bulk}, {0x81, pu::TransferType::Bulk}}}};
  }
  asio::awaitable<pu::TransferResult<void>> bulk_out(std::uint8_t, Bytes) override { co_return pu::TransferResult<void>{}; }
  asio::awaitable<pu::TransferResult<Bytes>> bulk_in(std::uint8_t, std::size_t) override {
    if (next_ == 0) (void)co_await go.wait();
    if (next_ < transfers_.size()) co_return transfers_[next_++];
    co_return std::unexpected(end_);
  }
  void cancel_in() override {}

  zv::core::Notify go;

 private:
  std::vector<Bytes> transfers_;
  std::size_t next_ = 0;
  pu::TransferError end_;
};

class OneDeviceHost final : public pu::Backend {
 public:
  explicit OneDeviceHost(std::shared_ptr<pu::Device> d) : d_(std::move(d)) {}
  asio::awaitable<pu::UsbResult<std::vector<pu::DeviceEntry>>> devices() override {
    co_return std::vector<pu::DeviceEntry>{};
  }
  asio::awaitable<pu::UsbResult<std::shared_ptr<pu::Device>>> open(const pu::DeviceEntry&) override { co_return d_; }

 private:
  std::shared_ptr<pu::Device> d_;
};

// However the IN endpoint fails, the receivers hear how, after what was received before it.
TEST(OndrelUsbChannel, EveryFailureOfTheReaderReachesItsReceivers) {
  using TK = pu::TransferError::Kind;
  struct Case {
    const char* why;
    pu::TransferError end;
    std::string text;
  };
  const Case cases[] = {
      {"a stall that clearing the halt did not end", {TK::Stall},
       "backend-specific: bulk IN transfer failed: endpoint stalled"},
      {"a fault on the bus", {TK::Fault}, "backend-specific: bulk IN transfer failed: hardware fault or protocol violation"},
      {"a code the host does not know", {TK::Other, -99}, "backend-specific: bulk IN transfer failed: unknown (-99)"},
      {"the device went away", {TK::Disconnected}, "disconnected: bulk IN transfer failed: device disconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context io;
    auto device = std::make_shared<FailingIn>(std::vector<Bytes>{{7}}, c.end);
    OneDeviceHost host(device);
    pu::DeviceEntry entry;
    entry.interfaces = {{0, 0xFF, 0xA1, 0x01}};
    auto scenario = [&]() -> asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> seen;
      auto opened = co_await ch::OndrelUsbChannel::open(host, entry);
      if (!opened) co_return std::vector<std::string>{"open: " + opened.error().message()};
      auto& channel = *opened;
      // Subscribed before the device sends: the one transfer is held for this receiver.
      auto rx = channel->subscribe();
      device->go.notify_one();
      for (int i = 0; i < 2; ++i) {
        auto item = co_await rx.recv_until(std::chrono::steady_clock::now() + zv::testkit::hang_limit);
        if (!item) {
          seen.push_back("the wait was not woken");
          break;
        }
        seen.push_back(*item ? "item " + std::to_string((*(*item)->data)[0]) : item->error().message());
      }
      const auto why = channel->failure();
      seen.push_back(why ? why->message() : "no failure");
      co_await channel->close();
      co_return seen;
    };
    const auto seen = zv::core::run_to_end(io, scenario());
    EXPECT_EQ(seen, (std::vector<std::string>{"item 7", "channel closed", c.text}));
  }
}

}  // namespace

}  // namespace ondrel_usb_channel_test
