#pragma once
// The adapter's binding side, for tests. As central it joins a host that advertises a service
// UUID it accepts (the setup UUID, or a relationship UUID of its stored snapshot), names itself
// with device-id-write-req (0x11), and answers the binding command channel (BINDING_CMD_REQ
// 0x0F / BINDING_ACK 0x97: snapshot begin, items and commit checked against the canonical hash,
// session accept and reject), the reboot request after binding (0x08 / 0x88), DFU_REQ with its
// DFU_ACK and REBOOT_REQ(dfu), the legacy mapping write (0x20 / 0xA0) and the device-type read.
// Once the host approved the DFU reboot it leaves the host and serves, as a peripheral, the DFU
// control channel (DFU_CONTROL_REQ 0x10 / DFU_CONTROL_ACK 0x98 with the 12-byte status). Frames
// are read and built with the protocol's own codecs. Faults on request.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include <zv/core/uuid.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>

namespace zv::testkit {

struct VirtualBindingFaults {
  std::set<std::uint8_t> refuse_commands;  // BINDING_ACK status 3 for these binding commands
  std::set<std::uint8_t> silent_commands;  // no BINDING_ACK for these
  bool wrong_item_index = false;           // SNAPSHOT_ITEM acknowledged with another index
  bool commit_other_hash = false;          // SNAPSHOT_COMMIT acknowledged with another hash
  enum class Reboot : std::uint8_t { ack, reject, silent, leave };
  Reboot reboot = Reboot::ack;                             // the answer to ondrel-reboot-req
  bool refuse_dfu = false;                                 // DFU_ACK status 1
  std::uint8_t dfu_reboot_reason = 3;                      // REBOOT_REQ reason after DFU_ACK
  std::set<std::uint8_t> refuse_dfu_control;               // DFU_CONTROL_ACK status 5 for these commands
  std::set<std::uint8_t> silent_dfu_control;               // no DFU_CONTROL_ACK for these commands
  bool stale_dfu_acks = false;                             // an ACK of another command before each answer
  std::uint8_t dfu_mode = 1;                               // mode reported while in DFU
  bool dfu_other_session = false;                          // reports a session other than the one it accepted
  std::optional<std::array<std::uint8_t, 8>> reported_id;  // names itself with this id
  std::uint8_t mapping_status = 0;                         // status of the 0xA0 ACK
  bool silent_mapping = false;                             // no 0xA0 ACK
  bool accept_setup = true;                                // joins a host that advertises the setup UUID
  bool malformed_identity = false;                         // a 7-byte and a 9-byte device-id-write-req come first
  // Also joins a host advertising the UUID derived from this session key (the raw INFO commands).
  std::optional<std::array<std::uint8_t, 8>> session_key;
};

class VirtualBindingAdapter final : public FakeDevice, public std::enable_shared_from_this<VirtualBindingAdapter> {
 public:
  VirtualBindingAdapter(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex,
                        std::array<std::uint8_t, 8> device_id, VirtualBindingFaults faults = {},
                        std::string state_file = {});
  // Relationship UUIDs it holds before any snapshot arrives.
  void preload(std::vector<core::Uuid> relationships);
  // In persistent Peripheral DFU mode from the start, with this session.
  void start_in_dfu(std::array<std::uint8_t, 8> session);
  // Looks every 20 ms whether to join or leave the host.
  void start();
  void stop();

  // FakeDevice: the adapter as seen by a central (its DFU control service).
  std::string id() const override { return "C0:FF:EE:00:00:B1"; }
  platform::ble::PeripheralProperties advertisement() const override;
  std::vector<platform::ble::Service> gatt_services() const override;
  void on_connect(std::shared_ptr<FakeLink> link) override;
  void on_disconnect() override;
  platform::ble::BackendResult<core::Bytes> on_read(const core::Uuid& characteristic) override;
  platform::ble::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value,
                                              platform::ble::WriteType type, ArrivalTime arrived) override;
  void on_subscription(const core::Uuid&, bool) override {}

 private:
  void poll();
  void join(std::uint64_t run);
  void leave();
  void on_info(const core::Bytes& frame);
  void on_binding(std::uint8_t command, const core::Bytes& body);
  // Written to INFO_RX from the adapter's side, after the notification completes.
  void write_later(std::vector<core::Bytes> frames, std::chrono::milliseconds delay = {});
  void dfu_answer(std::uint8_t status, std::uint8_t command, core::Bytes data);
  void save_state();  // the state file, rewritten whole after each change

  std::shared_ptr<FakeGattServer> server_;
  asio::any_io_executor ex_;
  asio::steady_timer timer_;
  std::array<std::uint8_t, 8> device_id_;
  VirtualBindingFaults faults_;
  std::string state_file_;
  mutable std::mutex m_;
  // The stored snapshot and the one being received.
  std::optional<core::Uuid> epoch_;
  std::uint64_t revision_ = 0;
  std::array<std::uint8_t, 16> hash_{};
  std::vector<core::Uuid> relationships_;
  struct Staged {
    core::Uuid epoch;
    std::uint64_t revision = 0;
    std::size_t count = 0;
    std::array<std::uint8_t, 16> hash{};
    std::vector<core::Uuid> items;
  };
  std::optional<Staged> staged_;
  std::vector<std::string> commands_;  // what the hosts asked, in order ("begin", "item 0", …)
  std::string session_ = "none";
  // The host run it joined, and one it has left for good (after a reboot).
  bool joined_ = false;
  std::uint64_t joined_run_ = 0;
  std::uint64_t left_run_ = 0;
  // DFU.
  std::optional<std::array<std::uint8_t, 8>> pending_dfu_;
  bool in_dfu_ = false;
  std::array<std::uint8_t, 8> dfu_session_{};
  bool image_confirmed_ = false;
  int dfu_reboots_ = 0;
  std::optional<std::uint8_t> exit_outcome_;
  std::uint8_t last_dfu_command_ = 0;
  std::weak_ptr<FakeLink> link_;
  std::string mapping_hex_;
};

}  // namespace zv::testkit
