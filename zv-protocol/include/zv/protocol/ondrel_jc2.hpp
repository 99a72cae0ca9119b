#pragma once
// The Joy-Con 2 messages on the INFO channel: the acknowledgement of a control request and the
// events the adapter pushes when a controller's link changes. Like the other INFO records, each
// is the payload alone; the Joy-Con 2 records they carry are jc2.hpp's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::protocol::ondrel_info {

// --- JC2_CONTROL_ACK ---------------------------------------------------------------------------

// [status][sub-command echoed][the sub-command's answer].
struct Jc2ControlAck {
  static constexpr std::string_view record_name = "Jc2ControlAck";
  static constexpr std::size_t header_size = 2;

  // The link state the activation, scan, disconnect, passthrough and IMU switches answer with.
  struct LinkState {
    std::uint8_t state = 0;  // see jc2::state_display_name
    bool operator==(const LinkState&) const = default;
  };
  std::uint8_t status = 0;  // 0 is ok
  std::uint8_t sub = 0;     // see jc2::Jc2SubCommand
  std::vector<std::uint8_t> payload;

  // TooShort below 2 bytes.
  static InfoResult<Jc2ControlAck> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // The link state an activation, scan, disconnect, passthrough or IMU switch answered with;
  // nothing when the adapter refused, for another sub-command, or without its byte.
  std::optional<LinkState> link_state() const;
  // The payload read as the query record whose `query` sub-command this acknowledges; nothing
  // when the adapter refused, for another sub-command, or a payload the record refuses (a
  // status with an unknown state included).
  template <class Record>
  std::optional<Record> answer() const {
    if (status != 0 || sub != std::to_underlying(Record::query)) return std::nullopt;
    auto record = Record::parse(payload);
    if (!record) return std::nullopt;
    return std::move(*record);
  }
  // {"status", "sub": "0x13"}.
  nlohmann::json to_json_value() const;
  bool operator==(const Jc2ControlAck&) const = default;
};
void debug_write(std::string& out, const Jc2ControlAck& a);

// --- JC2_STATE_CHANGED, JC2_CONNECTED, JC2_DISCONNECTED, JC2_RAW_DATA ----------------------------
// The link events carry the 14-byte status after their own bytes when the firmware has it; a
// state above 7 in it is kept (shown as "UNKNOWN"), bytes after it are ignored.

struct Jc2StateChanged {
  static constexpr std::string_view record_name = "Jc2StateChanged";

  std::uint8_t state = 0;  // see jc2::state_display_name
  std::optional<jc2::Jc2Status> detail;

  // TooShort when empty.
  static InfoResult<Jc2StateChanged> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"detail": the status's detail form, only when present, "state", "state_name"}.
  nlohmann::json to_json_value() const;
  bool operator==(const Jc2StateChanged&) const = default;
};
void debug_write(std::string& out, const Jc2StateChanged& e);

struct Jc2Connected {
  static constexpr std::string_view record_name = "Jc2Connected";

  std::uint8_t side = 0;  // see jc2_event_side_name
  std::optional<jc2::Jc2Status> detail;

  // TooShort when empty.
  static InfoResult<Jc2Connected> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"detail" when present, "side": name}.
  nlohmann::json to_json_value() const;
  bool operator==(const Jc2Connected&) const = default;
};
void debug_write(std::string& out, const Jc2Connected& e);

struct Jc2Disconnected {
  static constexpr std::string_view record_name = "Jc2Disconnected";

  std::uint8_t side = 0;  // see jc2_event_side_name
  std::uint8_t reason = 0;
  std::optional<jc2::Jc2Status> detail;

  // TooShort below 2 bytes.
  static InfoResult<Jc2Disconnected> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"detail" when present, "reason": "0x08", "side": name}.
  nlohmann::json to_json_value() const;
  bool operator==(const Jc2Disconnected&) const = default;
};
void debug_write(std::string& out, const Jc2Disconnected& e);

// A controller's own report passed through: side, sequence number and the report's bytes.
struct Jc2RawData {
  static constexpr std::string_view record_name = "Jc2RawData";

  std::uint8_t side = 0;  // see jc2_event_side_name
  std::uint8_t seq = 0;
  std::vector<std::uint8_t> data;

  // TooShort below 2 bytes.
  static InfoResult<Jc2RawData> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"seq", "side": name}.
  nlohmann::json to_json_value() const;
  bool operator==(const Jc2RawData&) const = default;
};
void debug_write(std::string& out, const Jc2RawData& e);

}  // namespace zv::protocol::ondrel_info
