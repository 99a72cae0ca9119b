#pragma once
// The adapter's side of the link, for tests: its advertisement with manufacturer data and the
// handshake service in both protocols (v0.7+ INFO frames on the control characteristics, with
// device-type switch and reboot request; legacy key echo), or in neither, as a firmware the host
// does not know. It decodes what it receives with the
// link layer's own codec and answers with frames built the same way.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zv/testkit/ble_fake.hpp>

namespace zv::testkit {

struct VirtualAdapterConfig {
  // Unknown: the handshake service holds the identity characteristics alone.
  enum class Protocol : std::uint8_t { V07, Legacy, Unknown };
  Protocol protocol = Protocol::V07;
  std::string address = "C0:FF:EE:00:00:01";
  std::array<std::uint8_t, 8> device_id{0x0a, 0x00, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05};
  core::Bytes firmware_version{'0', '.', '7', '.', '2'};
  std::uint8_t device_type = 1;  // wire form: 1 kbm, 2 nspro, 3 xbox360
  bool bonded = false;
};

// Faults on request. Each applies to the adapter's replies.
struct VirtualAdapterFaults {
  std::chrono::milliseconds reply_delay{0};
  int drop_replies = 0;                // the next n replies are never sent
  bool reject_device_type = false;     // DEVICE_TYPE_WRITE_ACK status 1
  bool report_other_device_type = false;  // DEVICE_TYPE_READ_ACK with the type before the switch
  bool refuse_device_type_read = false;   // DEVICE_TYPE_READ_ACK status 1
  bool corrupt_key_echo = false;       // SESSION_KEY_WRITE_ACK echoes another key
  bool short_key_ack = false;          // SESSION_KEY_WRITE_ACK with 8 payload bytes
  bool reboot_before_ack = false;      // REBOOT_REQ without SESSION_KEY_WRITE_ACK first
  int flood = 0;                       // unrelated notifications sent before each reply
};

class VirtualAdapter final : public FakeDevice, public std::enable_shared_from_this<VirtualAdapter> {
 public:
  explicit VirtualAdapter(VirtualAdapterConfig config = {}, VirtualAdapterFaults faults = {});

  // FakeDevice
  std::string id() const override;
  platform::ble::PeripheralProperties advertisement() const override;
  std::vector<platform::ble::Service> gatt_services() const override;
  void on_connect(std::shared_ptr<FakeLink> link) override;
  void on_disconnect() override;
  platform::ble::BackendResult<core::Bytes> on_read(const core::Uuid& characteristic) override;
  platform::ble::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value,
                                              platform::ble::WriteType type, ArrivalTime arrived) override;
  void on_subscription(const core::Uuid& characteristic, bool subscribed) override;

  VirtualAdapterFaults& faults() { return faults_; }
  // What the adapter went through.
  std::optional<std::array<std::uint8_t, 8>> session_key() const { return key_; }
  std::uint8_t device_type() const { return config_.device_type; }
  bool reboot_approved() const { return reboot_approved_; }
  int reboots() const { return reboots_; }

 private:
  void reply(const core::Uuid& characteristic, core::Bytes frame);
  void handle_control(const core::Bytes& frame);

  VirtualAdapterConfig config_;
  VirtualAdapterFaults faults_;
  // Weak: the link owns this device, and a strong pointer back would keep both alive.
  std::weak_ptr<FakeLink> link_;
  std::optional<std::array<std::uint8_t, 8>> key_;
  bool reboot_approved_ = false;
  int reboots_ = 0;
};

}  // namespace zv::testkit
