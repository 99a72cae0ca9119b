#include "zv/protocol/ondrel_jc2.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>

namespace zv::protocol::ondrel_info {

namespace {

using jc2::Jc2SubCommand;
using Bytes = std::vector<std::uint8_t>;

std::string hex_byte_text(std::uint8_t b) { return fmt::format("0x{:02x}", b); }

// The status the link events carry after their own `from` bytes.
std::optional<jc2::Jc2Status> event_detail(std::span<const std::uint8_t> payload, std::size_t from) {
  if (payload.size() < from) return std::nullopt;
  auto s = jc2::Jc2Status::parse(payload.subspan(from), jc2::Jc2Status::UnknownState::keep);
  return s ? std::optional(*s) : std::nullopt;
}

Bytes joined(Bytes head, std::span<const std::uint8_t> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes with_detail(Bytes head, const std::optional<jc2::Jc2Status>& detail) {
  return detail ? joined(std::move(head), detail->to_bytes()) : head;
}

// The bytes after the first `n`; the caller has checked there are `n`.
Bytes after(std::span<const std::uint8_t> payload, std::size_t n) { return Bytes(payload.begin() + n, payload.end()); }

void add_detail(nlohmann::json& o, const std::optional<jc2::Jc2Status>& detail) {
  if (detail) o["detail"] = detail->detail_json_value();
}

bool answers_with_link_state(std::uint8_t sub) {
  switch (sub) {
    case 2:  // has no name, but answers with the state as the activations do
    case std::to_underlying(Jc2SubCommand::DEACTIVATE):
    case std::to_underlying(Jc2SubCommand::ACTIVATE):
    case std::to_underlying(Jc2SubCommand::DISCONNECT):
    case std::to_underlying(Jc2SubCommand::STOP_SCAN):
    case std::to_underlying(Jc2SubCommand::RESUME_SCAN):
    case std::to_underlying(Jc2SubCommand::SET_PASSTHROUGH):
    case std::to_underlying(Jc2SubCommand::SET_IMU_ENABLE):
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- Jc2ControlAck -------------------------------------------------------------------------------

InfoResult<Jc2ControlAck> Jc2ControlAck::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < header_size)
    return std::unexpected(InfoPayloadError::too_short(record_name, header_size, payload.size()));
  return Jc2ControlAck{payload[0], payload[1], after(payload, header_size)};
}

Bytes Jc2ControlAck::to_bytes() const { return joined({status, sub}, payload); }

std::optional<Jc2ControlAck::LinkState> Jc2ControlAck::link_state() const {
  if (status != 0 || !answers_with_link_state(sub) || payload.empty()) return std::nullopt;
  return LinkState{payload[0]};
}

nlohmann::json Jc2ControlAck::to_json_value() const { return {{"status", status}, {"sub", hex_byte_text(sub)}}; }

void debug_write(std::string& out, const Jc2ControlAck& a) {
  zv::core::DebugStruct(out, "Jc2ControlAck")
      .field("status", a.status)
      .field("sub", a.sub)
      .field("payload", a.payload)
      .finish();
}

// --- The link events -----------------------------------------------------------------------------

InfoResult<Jc2StateChanged> Jc2StateChanged::parse(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::unexpected(InfoPayloadError::too_short(record_name, 1, 0));
  return Jc2StateChanged{payload[0], event_detail(payload, 1)};
}

Bytes Jc2StateChanged::to_bytes() const { return with_detail({state}, detail); }

nlohmann::json Jc2StateChanged::to_json_value() const {
  nlohmann::json o{{"state", state}, {"state_name", jc2::state_display_name(state)}};
  add_detail(o, detail);
  return o;
}

void debug_write(std::string& out, const Jc2StateChanged& e) {
  zv::core::DebugStruct(out, "Jc2StateChanged").field("state", e.state).field("detail", e.detail).finish();
}

InfoResult<Jc2Connected> Jc2Connected::parse(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::unexpected(InfoPayloadError::too_short(record_name, 1, 0));
  return Jc2Connected{payload[0], event_detail(payload, 1)};
}

Bytes Jc2Connected::to_bytes() const { return with_detail({side}, detail); }

nlohmann::json Jc2Connected::to_json_value() const {
  nlohmann::json o{{"side", jc2_event_side_name(side)}};
  add_detail(o, detail);
  return o;
}

void debug_write(std::string& out, const Jc2Connected& e) {
  zv::core::DebugStruct(out, "Jc2Connected").field("side", e.side).field("detail", e.detail).finish();
}

InfoResult<Jc2Disconnected> Jc2Disconnected::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < 2) return std::unexpected(InfoPayloadError::too_short(record_name, 2, payload.size()));
  return Jc2Disconnected{payload[0], payload[1], event_detail(payload, 2)};
}

Bytes Jc2Disconnected::to_bytes() const { return with_detail({side, reason}, detail); }

nlohmann::json Jc2Disconnected::to_json_value() const {
  nlohmann::json o{{"reason", hex_byte_text(reason)}, {"side", jc2_event_side_name(side)}};
  add_detail(o, detail);
  return o;
}

void debug_write(std::string& out, const Jc2Disconnected& e) {
  zv::core::DebugStruct(out, "Jc2Disconnected")
      .field("side", e.side)
      .field("reason", e.reason)
      .field("detail", e.detail)
      .finish();
}

InfoResult<Jc2RawData> Jc2RawData::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < 2) return std::unexpected(InfoPayloadError::too_short(record_name, 2, payload.size()));
  return Jc2RawData{payload[0], payload[1], after(payload, 2)};
}

Bytes Jc2RawData::to_bytes() const { return joined({side, seq}, data); }

nlohmann::json Jc2RawData::to_json_value() const { return {{"seq", seq}, {"side", jc2_event_side_name(side)}}; }

void debug_write(std::string& out, const Jc2RawData& e) {
  zv::core::DebugStruct(out, "Jc2RawData").field("side", e.side).field("seq", e.seq).field("data", e.data).finish();
}

}  // namespace zv::protocol::ondrel_info
