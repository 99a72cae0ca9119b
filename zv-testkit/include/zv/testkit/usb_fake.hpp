#pragma once
// In-process stand-in for the USB host: the devices a test adds are listed, opened, claimed and
// answer bulk transfers; the code under test reaches them through the same platform interface it
// uses with libusb. Faults of the host itself are set per device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include <zv/platform/usb.hpp>

namespace zv::testkit {

// What a device uses to reach the host that opened it.
class FakeUsbPort {
 public:
  virtual ~FakeUsbPort() = default;
  // Completes one IN transfer with `transfer` (queued until the host asks for one).
  virtual void to_host(core::Bytes transfer) = 0;
  // Runs `work` later on the executor of the host that opened the device, after the transfer in
  // progress has completed: the device's own work that a real one does after taking the data.
  virtual void later(std::function<void()> work) = 0;
};

// The device side. Called on the thread of the host's transfer.
class FakeUsbDevice {
 public:
  virtual ~FakeUsbDevice() = default;
  virtual platform::usb::DeviceEntry entry() const = 0;
  virtual std::vector<platform::usb::AltSetting> configuration() const = 0;
  // The host opened the device; `port` lives while the host keeps it open.
  virtual void on_open(std::shared_ptr<FakeUsbPort> port) = 0;
  virtual void on_close() = 0;
  virtual void on_out(std::uint8_t endpoint, core::Bytes data) = 0;
};

struct FakeUsbFaults {
  bool open_fails = false;
  bool claim_fails = false;  // refused as `claim_refusal`, with libusb's text for it
  platform::usb::UsbError::Kind claim_refusal = platform::usb::UsbError::Kind::access;
  bool not_configured = false;
};

class FakeUsb final : public platform::usb::Backend {
 public:
  FakeUsb();
  ~FakeUsb() override;
  asio::awaitable<platform::usb::UsbResult<std::vector<platform::usb::DeviceEntry>>> devices() override;
  asio::awaitable<platform::usb::UsbResult<std::shared_ptr<platform::usb::Device>>> open(
      const platform::usb::DeviceEntry& entry) override;

  void add_device(std::shared_ptr<FakeUsbDevice> device, FakeUsbFaults faults = {});
  // The device is gone: it is no longer listed, its IN transfers end as disconnected and its OUT
  // transfers fail.
  void unplug(const std::string& bus_id);
  // Listing fails with `text` (empty: it works again).
  void fail_listing(std::string text);

  struct State;

 private:
  std::shared_ptr<State> st_;
};

}  // namespace zv::testkit
