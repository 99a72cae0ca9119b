#pragma once
// The adapter as central on the host's GATT service: it subscribes INFO_TX and the report
// characteristic of its device mode, answers Joy-Con 2 requests with acknowledgements decoded
// and built by our INFO codec, and asks the host for approval to reboot.

#include <cstdint>
#include <memory>
#include <vector>

#include <asio/any_io_executor.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>

namespace zv::testkit {

class VirtualAdapterHost : public std::enable_shared_from_this<VirtualAdapterHost> {
 public:
  VirtualAdapterHost(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex, ble::DeviceMode mode);
  void connect();
  // REBOOT_REQ with the reason (1 session key, 2 device type, 3 firmware update).
  void request_reboot(std::uint8_t reason);
  int reboot_acks() const { return reboot_acks_; }
  const std::vector<core::Bytes>& reports() const { return reports_; }
  std::uint8_t ack_status = 0;  // status of the acknowledgements it sends

 private:
  void on_notification(const core::Uuid& ch, const core::Bytes& value);
  std::shared_ptr<FakeGattServer> server_;
  asio::any_io_executor ex_;
  ble::DeviceMode mode_;
  int reboot_acks_ = 0;
  std::vector<core::Bytes> reports_;
};

}  // namespace zv::testkit
