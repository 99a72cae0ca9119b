#pragma once
// The adapter as central on the host's GATT service: it subscribes INFO_TX and the report
// characteristic of its device mode, answers the host's INFO requests with frames built by our
// INFO codec (Joy-Con 2 control through its sub-command server, macros through the macro chunk
// server, the device-type write with its ACK and reboot, the control queries (status,
// capabilities, device type, reboot), the DFU request) and asks the host for approval to reboot. Faults on request
// apply to its answers: late, missing and foreign ACKs, refusals and floods.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/virtual_adapter_jc2.hpp>
#include <zv/testkit/virtual_adapter_macros.hpp>

namespace zv::testkit {

struct VirtualHostFaults {
  std::chrono::milliseconds reply_delay{0};  // every answer comes this late
  int drop_replies = 0;                      // the next n answers are never sent
  int foreign_acks = 0;                      // the next n JC2 answers follow an ACK of another sub-command
  int refuse_jc2 = 0;                        // the next n JC2 answers carry status 0x05
  bool reject_device_type = false;           // DEVICE_TYPE_WRITE_ACK status 1, no reboot
  bool reboot_without_ack = false;           // a device-type write gets the REBOOT_REQ alone
  int flood = 0;                             // unrelated INFO frames before each answer
  std::uint8_t control_status = 0;           // status byte of the control-query answers
  bool silent_control = false;               // control queries (status, capabilities, device
                                             // type, reboot) get no answer
};

// The adapter's own records that the interactive session reads: status, capabilities, the
// diagnostic event log with the text context of its events, and the persistent DFU switch.
struct VirtualSessionRecords {
  // The status (its device type is the mode the adapter runs in): firmware 1.12.3, BLE state 5,
  // two Joy-Con 2, and the USB part (ready, stage host_polled, signal nspro, errno -1).
  protocol::ondrel_info::OndrelStatusAck status{
      .firmware = {1, 12, 3},
      .ble_state = 0x05,
      .jc2_connected_count = 2,
      .usb = protocol::ondrel_info::UsbInputStatus{
          .ready = 1, .stage = 5, .flags = 0x10, .signal = 2, .endpoint = 0x81, .errno_value = -1}};
  // The status payload cut to this many bytes (an older or broken firmware).
  std::optional<std::size_t> status_bytes;
  // Protocol 1..3, frames of 244 bytes, all three device types, a log ring of 64.
  protocol::ondrel_info::OndrelCapabilitiesAck capabilities{.min_protocol_version = 1,
                                                            .max_protocol_version = 3,
                                                            .max_frame_size = 244,
                                                            .signal_mask = 0x0f,
                                                            .log_ring_capacity = 64};
  std::uint8_t reboot_status = 0;  // ONDREL_REBOOT_ACK status; 0 reboots
  // The reboot acknowledgement cut to this many bytes (0: the empty answer of an older firmware).
  std::optional<std::size_t> reboot_bytes;
  // Diagnostic events: sequence numbers of stored events (the flash log) and the text of each.
  std::vector<std::uint32_t> diag_events;
  std::map<std::uint32_t, std::string> diag_texts;
  std::uint8_t diag_status = 0;  // ACK status of every diagnostic request
  std::size_t diag_chunk = 6;    // text bytes per chunk
  // The persistent DFU switch: DFU_ACK status, the REBOOT_REQ reason that follows (none: no
  // request), and whether the adapter drops its subscriptions once the host approved.
  bool dfu_switch = false;
  std::uint8_t dfu_ack_status = 0;
  std::optional<std::uint8_t> dfu_reboot_reason = 3;
  bool dfu_leaves = true;
};

class VirtualAdapterHost : public std::enable_shared_from_this<VirtualAdapterHost> {
 public:
  VirtualAdapterHost(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex, ble::DeviceMode mode,
                     VirtualJc2Config jc2 = {});
  // An adapter whose Joy-Con 2 side outlives its connections (the same server across host runs).
  VirtualAdapterHost(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex, ble::DeviceMode mode,
                     std::shared_ptr<VirtualJc2Server> jc2);
  // Makes connect() write one unrelated INFO frame once subscribed, as a live adapter shows itself.
  void announce_on_connect(bool on) { announce_ = on; }
  void connect();
  // connect() once the host advertises, as an adapter in range joins the host's run.
  void connect_once_advertising();
  // REBOOT_REQ with the reason (1 session key, 2 device type, 3 firmware update).
  void request_reboot(std::uint8_t reason);

  int reboot_acks() const;
  std::vector<core::Bytes> reports() const;
  // Reports that reached the characteristic of `mode`.
  std::vector<core::Bytes> reports_of(ble::DeviceMode mode) const;
  // INFO frames the host sent, in order.
  std::vector<core::Bytes> info_frames() const;
  // What reached the adapter since the last call (or the connection), handed over and dropped
  // from the record, so that a reader that looks again and again pays once per report and a
  // long run keeps no history: reports() and info_frames() then hold only what came later.
  struct Received {
    std::vector<core::Bytes> reports;
    std::vector<core::Bytes> info_frames;
  };
  Received take_received();
  // How many INFO frames the host has sent in all, those handed over included.
  std::size_t info_frames_received() const;
  ble::DeviceMode mode() const;
  VirtualJc2Server& jc2() { return *jc2_; }
  VirtualMacroServer& macros() { return *macros_; }
  // Serve this store instead of an own one: it outlives the host's connection, as the
  // adapter's flash outlives one link.
  void share_macros(std::shared_ptr<VirtualMacroServer> store) { macros_ = std::move(store); }
  VirtualHostFaults& faults() { return faults_; }        // set before requests arrive
  VirtualSessionRecords& records() { return records_; }  // set before requests arrive
  std::uint8_t ack_status = 0;                           // status of the Joy-Con 2 acknowledgements it sends

 private:
  void on_notification(const core::Uuid& ch, const core::Bytes& value);
  void answer(std::vector<core::Bytes> frames, bool then_reboot);
  void reboot_into(ble::DeviceMode mode);
  // The session's record requests; false for any other frame.
  bool answer_session(std::uint8_t type, const core::Bytes& payload, std::vector<core::Bytes>& frames, bool& reboot);
  void leave();

  std::shared_ptr<FakeGattServer> server_;
  asio::any_io_executor ex_;
  mutable std::mutex m_;
  ble::DeviceMode mode_;
  int reboot_acks_ = 0;
  std::vector<std::pair<core::Uuid, core::Bytes>> reports_;
  std::vector<core::Bytes> info_;
  std::size_t info_received_ = 0;
  VirtualHostFaults faults_;
  std::shared_ptr<VirtualJc2Server> jc2_;
  bool announce_ = false;
  std::shared_ptr<VirtualMacroServer> macros_ = std::make_shared<VirtualMacroServer>();
  VirtualSessionRecords records_;
  bool dfu_pending_ = false;
};

}  // namespace zv::testkit
