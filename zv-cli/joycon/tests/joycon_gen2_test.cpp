// `joycon gen2 read` over the in-process Bluetooth fake: what the controller sends from the
// moment it is subscribed is read.
#include <gtest/gtest.h>

#include <chrono>

#include <asio/io_context.hpp>

#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/virtual_joycon.hpp>

#include "run_words.hpp"

namespace joycon_gen2_test {

namespace {

namespace jc = zv::cli::commands::joycon;
namespace pb = zv::platform::ble;
using zv::testkit::VirtualJoycon2;

// A Joy-Con 2 that sends one frame (frame 1) in the same moment its input is subscribed, before
// the stream of frames 0, 1, 2… begins: as a controller that was already streaming does.
class EagerJoycon2 final : public zv::testkit::FakeDevice {
 public:
  std::string id() const override { return inner_->id(); }
  pb::PeripheralProperties advertisement() const override { return inner_->advertisement(); }
  std::vector<pb::Service> gatt_services() const override { return inner_->gatt_services(); }
  void on_connect(std::shared_ptr<zv::testkit::FakeLink> link) override {
    link_ = link;
    inner_->on_connect(std::move(link));
  }
  void on_disconnect() override {
    link_.reset();
    inner_->on_disconnect();
  }
  pb::BackendResult<zv::core::Bytes> on_read(const zv::core::Uuid& c) override { return inner_->on_read(c); }
  pb::BackendResult<void> on_write(const zv::core::Uuid& c, zv::core::Bytes v, pb::WriteType t,
                                   zv::testkit::ArrivalTime at) override {
    return inner_->on_write(c, std::move(v), t, at);
  }
  void on_subscription(const zv::core::Uuid& c, bool subscribed) override {
    if (subscribed && c == zv::testkit::jc2_input_uuid() && link_) link_->notify(c, VirtualJoycon2::frame(1));
    inner_->on_subscription(c, subscribed);
  }

 private:
  std::shared_ptr<VirtualJoycon2> inner_ =
      std::make_shared<VirtualJoycon2>(zv::testkit::VirtualJoycon2Options{.period = std::chrono::milliseconds(50), .limit = 2});
  std::shared_ptr<zv::testkit::FakeLink> link_;
};

TEST(JoyconGen2, ReadTakesTheFrameSentAsItIsSubscribed) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  ble->add_device(std::make_shared<EagerJoycon2>());
  ::testing::internal::CaptureStdout();
  const int status = jc::testing::run_words(io, {"gen2", "read", "AA:BB:CC:00:00:01", "-n", "2"}, {.ble = ble}, false);
  const auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  // Frame 1 (buttons 0x000006) came first, then the stream's frame 0 (0x000005).
  EXPECT_NE(out.find("[#   1] buttons=0x000006"), std::string::npos) << out;
  EXPECT_NE(out.find("[#   2] buttons=0x000005"), std::string::npos) << out;
}

}  // namespace

}  // namespace joycon_gen2_test
