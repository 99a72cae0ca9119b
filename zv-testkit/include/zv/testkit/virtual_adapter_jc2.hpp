#pragma once
// The adapter's Joy-Con 2 control as a sub-command server: deactivate, activate, status and
// detail, disconnect, stop and resume scan, passthrough, rumble, IMU, family, the legacy
// 45-byte mapping record (read and write) and the v7 mapping table (its own chunk server).
// It answers a request's sub-command and parameters with the ACK's status and payload, so any
// front end that carries JC2 requests (the BLE host link here) can use it.

#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <zv/core/bytes.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/testkit/virtual_adapter_tables.hpp>

namespace zv::testkit {

struct VirtualJc2Config {
  // The QUERY_DETAIL answer; the requests move its state and passthrough.
  protocol::jc2::Jc2Status status{.state = protocol::jc2::Jc2State::BothConnected,
                                  .left_connected = true,
                                  .right_connected = true,
                                  .left_battery = 90,
                                  .right_battery = 80,
                                  .left_rssi = -60,
                                  .right_rssi = -56,
                                  .left_color = {10, 20, 30},
                                  .right_color = {40, 50, 60}};
  protocol::jc2::Jc2Families family{protocol::jc2::Jc2ParserFamily::OriginalPath,
                                    protocol::jc2::Jc2ParserFamily::ThirdParty};
  std::uint8_t v7_max_chunk = 48;
  // The largest write chunk accepted (0: v7_max_chunk).
  std::uint8_t v7_write_limit = 0;
  // Faults: sub-commands refused (status 0x05) or never answered, and legacy mapping writes
  // stored with one byte changed (so their read-back differs).
  std::set<std::uint8_t> refuse;
  std::set<std::uint8_t> silent;
  bool alter_writes = false;
  // READ_MAPPING_V7_CHUNK answers that echo the offset 96 further on.
  bool shift_chunk_echo = false;
  // What its Joy-Con 2 side pushes after an acknowledgement: JC2_CONNECTED (0x8A) for the side
  // an activation names.
  bool connect_events = false;
};

// The payload of the k-th input-state push: side k % 2 (left, right), seq k % 256, buttons
// 0x000042 (Up, L) on the left and 0x000800 (A) on the right, stick (100 + k % 1000, -200),
// triggers (k % 256, 7), accel (10, -20, 4096), gyro (1, 2, 3).
core::Bytes input_state_push(std::size_t k);

class VirtualJc2Server {
 public:
  explicit VirtualJc2Server(VirtualJc2Config config = {});

  struct Answer {
    std::uint8_t status = 0;
    core::Bytes payload;
    bool silent = false;  // no acknowledgement is sent
    // INFO frames (type, payload) the adapter writes after the acknowledgement.
    std::vector<std::pair<std::uint8_t, core::Bytes>> then;
    // The payload is the record the request asked for (over USB it comes as a Jc2Event, where
    // other answers are an Ack).
    bool record = false;

    static Answer of_record(core::Bytes payload) { return {.payload = std::move(payload), .record = true}; }
  };
  // Sub-commands it does not know are answered with status 0 and their parameters echoed.
  Answer handle(std::uint8_t sub, const core::Bytes& params);

  VirtualMappingV7Server& tables() { return tables_; }
  // Sub-commands received, in order.
  std::vector<std::uint8_t> requests() const;
  core::Bytes legacy_mapping() const;
  // The IMU settings records (QUERY/SET_IMU_GESTURE/AIM/MOUSE_CONFIG), as stored.
  core::Bytes imu_record(protocol::jc2::Jc2SubCommand query) const;
  // The last rumble and IMU parameters, as sent.
  core::Bytes last_params(std::uint8_t sub) const;

 private:
  mutable std::mutex m_;
  VirtualJc2Config config_;
  core::Bytes legacy_;
  std::vector<std::uint8_t> requests_;
  std::array<core::Bytes, 32> last_;
  core::Bytes gesture_{1, 5, 5};
  core::Bytes aim_{0, 0, 0xFF, 0, 1, 1, 0, 0, 0xB8, 0x0B, 0xB8, 0x0B, 10, 0, 0, 0};
  core::Bytes mouse_{0, 0, 0, 1, 1, 0, 0, 0xFF, 0, 0, 0, 0};
  Answer imu(std::uint8_t sub, const core::Bytes& params);
  std::uint8_t state_byte() const { return static_cast<std::uint8_t>(config_.status.state); }
  VirtualMappingV7Server tables_;
};

}  // namespace zv::testkit
