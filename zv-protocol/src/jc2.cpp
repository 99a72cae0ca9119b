/*
 * Translates between JC2 byte records and the structures, names, JSON and debug text made from
 * them. The parsers check the payload's size, and some of them a leading byte, before they read
 * the fields in wire order; the to_bytes methods write the same fields in the same order, so a
 * parser and its encoder have to change together. A failed check comes back as a Jc2ProtocolError,
 * built by the small factories here and worded by message() or debug_write(). The constant tables
 * turn raw numbers into names and hold no mutable state.
 */
#include "zv/protocol/jc2.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/core/debug.hpp>

namespace zv::protocol::jc2 {

namespace {

struct SubCommandName {
  std::uint8_t value;
  std::string_view name;
};
// Also the list of bytes sub_command_from_byte() accepts: 2 and 11 have no row and are refused,
// and a new sub-command stays unknown until it gets one.
constexpr SubCommandName sub_command_names[] = {
    {0, "DEACTIVATE"},
    {1, "ACTIVATE"},
    {3, "QUERY_DETAIL"},
    {4, "DISCONNECT"},
    {5, "STOP_SCAN"},
    {6, "RESUME_SCAN"},
    {7, "READ_MAPPING"},
    {8, "WRITE_MAPPING"},
    {9, "SET_PASSTHROUGH"},
    {10, "RUMBLE"},
    {12, "SET_IMU_ENABLE"},
    {13, "MAPPING_V7_INFO"},
    {14, "READ_MAPPING_V7_CHUNK"},
    {15, "WRITE_MAPPING_V7_BEGIN"},
    {16, "WRITE_MAPPING_V7_CHUNK"},
    {17, "WRITE_MAPPING_V7_COMMIT"},
    {18, "RESET_MAPPING_V7"},
    {19, "QUERY_DEVICE_FAMILY"},
    {20, "QUERY_IMU_GESTURE_CONFIG"},
    {21, "SET_IMU_GESTURE_CONFIG"},
    {22, "QUERY_IMU_AIM_CONFIG"},
    {23, "SET_IMU_AIM_CONFIG"},
    {24, "QUERY_IMU_MOUSE_CONFIG"},
    {25, "SET_IMU_MOUSE_CONFIG"},
};

struct ButtonBit {
  std::string_view name;
  std::uint32_t bit;
};
// One bit per button in the 24-bit word that parse_input_state_payload() assembles. The two sides
// number their buttons differently: SL is 0x000020 here and 0x002000 on the right, so a word means
// nothing without its side.
constexpr ButtonBit left_buttons[] = {
    {"Up", 0x000002},    {"Down", 0x000001},    {"Left", 0x000008}, {"Right", 0x000004},
    {"Minus", 0x000100}, {"Capture", 0x002000}, {"L", 0x000040},    {"ZL", 0x000080},
    {"L3", 0x000800},    {"SL", 0x000020},      {"SR", 0x000010},
};
constexpr ButtonBit right_buttons[] = {
    {"A", 0x000800},  {"B", 0x000400},  {"X", 0x000200},    {"Y", 0x000100},    {"Plus", 0x000002}, {"R", 0x004000},
    {"ZR", 0x008000}, {"R3", 0x000004}, {"Home", 0x000010}, {"Chat", 0x000040}, {"SR", 0x001000},   {"SL", 0x002000},
};

// Indexed by the raw state byte, so the order is part of the protocol. Both state tables hold
// eight names, and the bound of 8 in the two lookups below has to follow any change in length.
constexpr std::string_view state_names[] = {"Off",           "Scanning",    "OneScanning", "OneIdle",
                                            "BothConnected", "SingleLScan", "SingleRScan", "SingleConn"};
constexpr std::string_view state_display_names[] = {
    "OFF", "SCANNING", "ONE_SCANNING", "ONE_IDLE", "BOTH_CONNECTED", "SINGLE_L_SCAN", "SINGLE_R_SCAN", "SINGLE_CONN"};

}  // namespace

// The view returned points at a string literal and stays valid for the whole run.
std::optional<std::string_view> sub_command_name(std::uint8_t value) {
  for (const auto& s : sub_command_names)
    if (s.value == value) return s.name;
  return std::nullopt;
}

// A sub-command that is not listed counts as one whose acknowledgement carries no state, so a new
// one has to be added here if its answer does.
bool ack_reports_state(Jc2SubCommand sub) {
  using S = Jc2SubCommand;
  switch (sub) {
    case S::DEACTIVATE:
    case S::ACTIVATE:
    case S::DISCONNECT:
    case S::STOP_SCAN:
    case S::RESUME_SCAN:
    case S::SET_PASSTHROUGH:
    case S::RUMBLE:
    case S::SET_IMU_ENABLE:
      return true;
    default:
      return false;
  }
}

// The table lookup comes before the cast, so no enum value is made from a byte without a name: 12
// gives SET_IMU_ENABLE, 11 gives nothing.
std::optional<Jc2SubCommand> sub_command_from_byte(std::uint8_t value) {
  if (!sub_command_name(value)) return std::nullopt;
  return static_cast<Jc2SubCommand>(value);
}

// Each factory sets just the fields that belong to its kinds and leaves the others at their
// defaults; message() reads the same fields back.
Jc2ProtocolError Jc2ProtocolError::payload_too_short(std::size_t expected, std::size_t got) {
  return {.kind = Kind::PayloadTooShort, .expected = expected, .got = got};
}
Jc2ProtocolError Jc2ProtocolError::length_mismatch(std::size_t expected, std::size_t got) {
  return {.kind = Kind::LengthMismatch, .expected = expected, .got = got};
}
// value holds a raw byte, an entry index or a count, depending on the kind; message() prints bytes
// in hex and the other two in decimal.
Jc2ProtocolError Jc2ProtocolError::with_value(Kind kind, std::uint64_t value) { return {.kind = kind, .value = value}; }
Jc2ProtocolError Jc2ProtocolError::plain(Kind kind) { return {.kind = kind}; }
Jc2ProtocolError Jc2ProtocolError::mapping_info(std::string text) {
  return {.kind = Kind::InvalidMappingInfo, .text = std::move(text)};
}
Jc2ProtocolError Jc2ProtocolError::mapping_name(std::string text) {
  return {.kind = Kind::InvalidMappingName, .text = std::move(text)};
}

// The switch has no default, which lets a compiler that checks enum switches point out a kind
// without a text. The line after it serves a value outside the enum.
std::string Jc2ProtocolError::message() const {
  switch (kind) {
    case Kind::EmptyPayload:
      return "empty JC2 payload";
    case Kind::PayloadTooShort:
      return fmt::format("JC2 payload too short: expected {}, got {}", expected, got);
    case Kind::LengthMismatch:
      return fmt::format("JC2 payload length mismatch: expected {}, got {}", expected, got);
    case Kind::UnknownSubCmd:
      return fmt::format("unknown JC2 sub-command 0x{:02x}", value);
    case Kind::UnknownState:
      return fmt::format("unknown JC2 state 0x{:02x}", value);
    case Kind::UnknownSide:
      return fmt::format("unknown JC2 side 0x{:02x}", value);
    case Kind::UnknownRumbleEffect:
      return fmt::format("unknown JC2 rumble effect 0x{:02x}", value);
    case Kind::UnknownDeviceFamily:
      return fmt::format("unknown JC2 device family 0x{:02x}", value);
    case Kind::UnknownEventType:
      return fmt::format("unknown JC2 event type 0x{:02x}", value);
    case Kind::UnknownDisconnectReason:
      return fmt::format("unknown JC2 disconnect reason 0x{:02x}", value);
    case Kind::UnknownErrorCode:
      return fmt::format("unknown JC2 error code 0x{:02x}", value);
    case Kind::ChecksumMismatch:
      return "JC2 mapping checksum mismatch";
    case Kind::CrcMismatch:
      return "JC2 mapping v7 CRC mismatch";
    case Kind::BadMagic:
      return "JC2 mapping v7 bad magic";
    case Kind::UnsupportedMappingVersion:
      return fmt::format("JC2 mapping v7 unsupported version 0x{:02x}", value);
    case Kind::TooManyMappingEntries:
      return fmt::format("JC2 mapping v7 too many entries: {}", value);
    case Kind::InvalidMappingEntry:
      return fmt::format("JC2 mapping v7 invalid entry at index {}", value);
    case Kind::NonCanonicalNsproYDirection:
      return fmt::format(
          "JC2 mapping v7 non-canonical NSPro Y direction at entry {}: up requires negative effective scale and "
          "down requires positive effective scale",
          value);
    case Kind::InvalidImuPriority:
      return fmt::format("JC2 mapping v7 invalid IMU priority 0x{:02x}", value);
    case Kind::InvalidMappingInfo:
      return fmt::format("JC2 mapping v7 invalid info: {}", text);
    case Kind::InvalidMappingName:
      return fmt::format("JC2 mapping v7 invalid named mapping: {}", text);
  }
  return "JC2 protocol error";
}

// The index is checked because Jc2Status::parse() can be told to keep a state byte above 7: a
// state of 9 gives "Unknown" instead of a read past the table.
std::string_view name(Jc2State state) {
  auto i = static_cast<std::size_t>(state);
  return i < 8 ? state_names[i] : std::string_view{"Unknown"};
}

std::string_view display_name(Jc2State state) { return state_display_name(static_cast<std::uint8_t>(state)); }

// Takes the raw byte so that a caller without a Jc2State can use it too; 3 gives "ONE_IDLE", 8 and
// above give "UNKNOWN".
std::string_view state_display_name(std::uint8_t raw) {
  return raw < 8 ? state_display_names[raw] : std::string_view{"UNKNOWN"};
}

namespace {
// The members in record order; `state` filled in by the caller.
template <class Json>
void put_status_members(Json& j, const Jc2Status& s) {
  // Json is a template parameter because ordered_json and json are different types: the first
  // keeps the order of these assignments in its output, the second sorts its keys.
  j["left_connected"] = s.left_connected;
  j["right_connected"] = s.right_connected;
  j["left_battery"] = s.left_battery;
  j["right_battery"] = s.right_battery;
  j["left_rssi"] = s.left_rssi;
  j["right_rssi"] = s.right_rssi;
  j["left_color"] = s.left_color;
  j["right_color"] = s.right_color;
  j["passthrough_enabled"] = s.passthrough_enabled;
}
}  // namespace

// The state is set before the shared members because ordered_json prints keys in insertion order,
// which puts it first in the text. It appears by name only.
std::string Jc2Status::serialize() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["state"] = std::string(name(state));
  put_status_members(j, *this);
  return j.dump();
}

// Unlike serialize(), this gives the state as a number and adds its upper-case name under
// state_name, so an unknown state still shows its byte.
nlohmann::json Jc2Status::detail_json_value() const {
  nlohmann::json j = nlohmann::json::object();
  j["state"] = static_cast<std::uint8_t>(state);
  j["state_name"] = std::string(display_name(state));
  put_status_members(j, *this);
  return j;
}

// Writes the 14 bytes that parse() reads: seven single bytes, two colors of three bytes each and
// the passthrough flag. Flags go out as 0 or 1, so a flag byte received as 5 comes back out as 1.
std::vector<std::uint8_t> Jc2Status::to_bytes() const {
  zv::core::ByteWriter w(14);
  w.u8(static_cast<std::uint8_t>(state))
      .u8(left_connected ? 1 : 0)
      .u8(right_connected ? 1 : 0)
      .u8(left_battery)
      .u8(right_battery)
      .i8(left_rssi)
      .i8(right_rssi)
      .bytes(left_color)
      .bytes(right_color)
      .u8(passthrough_enabled ? 1 : 0);
  return std::move(w).take();
}

// The widths have to add up to 16: eight single bytes, two 16-bit scales, two single bytes and one
// 16-bit value. A field added here without growing the array would make the copy below run past
// its end.
std::array<std::uint8_t, 16> ImuAimConfig::to_bytes() const {
  zv::core::ByteWriter w(16);
  w.u8(first_byte);
  w.u8(enabled);
  w.u8(target_device);
  w.u8(activation_mode);
  w.u8(source_side);
  w.u8(source_type);
  w.u8(source_id);
  w.u8(imu_side);
  w.i16_le(scale_x);
  w.i16_le(scale_y);
  w.u8(deadzone_pct);
  w.u8(flags);
  w.u16_le(anti_deadzone);
  std::array<std::uint8_t, 16> out{};
  std::copy(w.view().begin(), w.view().end(), out.begin());
  return out;
}

std::vector<std::uint8_t> ImuAimConfig::to_owned() const {
  auto b = to_bytes();
  return {b.begin(), b.end()};
}

// Every field is one byte wide, so the record is a plain list with no byte order to mind. The list
// order is the wire order parse_imu_mouse_config() reads.
std::array<std::uint8_t, 12> ImuMouseConfig::to_bytes() const {
  return {first_byte, enabled,     activation_mode, source_side,   source_type,   source_id,
          imu_side,   sensitivity, flags,           last_bytes[0], last_bytes[1], last_bytes[2]};
}

std::vector<std::uint8_t> ImuMouseConfig::to_owned() const {
  auto b = to_bytes();
  return {b.begin(), b.end()};
}

std::string_view name(Jc2ParserFamily family) {
  switch (family) {
    case Jc2ParserFamily::Unknown:
      return "unknown";
    case Jc2ParserFamily::OriginalPath:
      return "original_path";
    case Jc2ParserFamily::ThirdParty:
      return "third_party";
  }
  return "unknown";
}

// A value outside the enum gives an empty name, where the parser families fall back to "unknown".
std::string_view name(Jc2DeviceFamily family) {
  switch (family) {
    case Jc2DeviceFamily::LeftJoycon:
      return "LeftJoycon";
    case Jc2DeviceFamily::RightJoycon:
      return "RightJoycon";
    case Jc2DeviceFamily::ProController2:
      return "ProController2";
    case Jc2DeviceFamily::NsoGameCube:
      return "NsoGameCube";
  }
  return "";
}

// An absent family becomes JSON null, which readers can tell from any name.
nlohmann::json to_json_value(std::optional<Jc2DeviceFamily> family) {
  if (!family) return nullptr;
  return std::string(name(*family));
}

// The sub-command byte leads and the parameters follow unchanged; with empty params the frame is
// that single byte.
std::vector<std::uint8_t> encode_command_frame(std::uint8_t sub_command, std::span<const std::uint8_t> params) {
  std::vector<std::uint8_t> out;
  out.reserve(params.size() + 1);
  out.push_back(sub_command);
  out.insert(out.end(), params.begin(), params.end());
  return out;
}

// Needs 14 bytes and ignores what follows them, so a longer record still parses. The caller
// chooses what happens to a state above 7: refuse turns the payload down, otherwise the byte is
// kept in the status and shown as unknown by the name functions.
Jc2Result<Jc2Status> Jc2Status::parse(std::span<const std::uint8_t> payload, UnknownState unknown) {
  if (payload.size() < 14) return std::unexpected(Jc2ProtocolError::payload_too_short(14, payload.size()));
  if (payload[0] > 7 && unknown == UnknownState::refuse)
    return std::unexpected(Jc2ProtocolError::with_value(Jc2ProtocolError::Kind::UnknownState, payload[0]));
  zv::core::ByteReader r(payload);
  Jc2Status s;
  s.state = static_cast<Jc2State>(r.u8());
  // Any nonzero byte counts as true, here and for the other flags.
  s.left_connected = r.u8() != 0;
  s.right_connected = r.u8() != 0;
  s.left_battery = r.u8();
  s.right_battery = r.u8();
  s.left_rssi = r.i8();
  s.right_rssi = r.i8();
  s.left_color = r.array<3>();
  s.right_color = r.array<3>();
  s.passthrough_enabled = r.u8() != 0;
  return s;
}

// Asks for exactly 23 bytes, unlike the parsers that allow a longer payload. Side, sequence, three
// button bytes, two sticks and two triggers take eleven, which leaves twelve for the accelerometer
// and gyroscope values.
Jc2Result<Jc2InputState> parse_input_state_payload(std::span<const std::uint8_t> payload) {
  if (payload.size() != 23) return std::unexpected(Jc2ProtocolError::length_mismatch(23, payload.size()));
  // 0xFF passes as a side here, but button_names() has no table for it and gives an empty list.
  if (payload[0] != 0 && payload[0] != 1 && payload[0] != 0xFF)
    return std::unexpected(Jc2ProtocolError::with_value(Jc2ProtocolError::Kind::UnknownSide, payload[0]));
  zv::core::ByteReader r(payload);
  Jc2InputState s;
  s.side = r.u8();
  s.seq = r.u8();
  // The three reads must stay separate initializers, which run from left to right; as operands of
  // one expression their order would be unspecified and the bytes could swap. The lowest byte
  // comes first: 00 08 00 makes 0x000800, which is A on the right side and L3 on the left.
  std::uint32_t b0 = r.u8(), b1 = r.u8(), b2 = r.u8();
  s.buttons = b0 | (b1 << 8) | (b2 << 16);
  s.stick_x = r.i16_le();
  s.stick_y = r.i16_le();
  s.trigger_l = r.u8();
  s.trigger_r = r.u8();
  for (auto& a : s.accel) a = r.i16_le();
  for (auto& g : s.gyro) g = r.i16_le();
  return s;
}

// Names come out in table order, not bit order. Bits without a row are skipped, and a side other
// than 0 or 1 leaves the table empty, so nothing is reported.
std::vector<std::string_view> button_names(std::uint8_t side, std::uint32_t buttons) {
  std::span<const ButtonBit> table;
  if (side == 0)
    table = left_buttons;
  else if (side == 1)
    table = right_buttons;
  std::vector<std::string_view> out;
  for (const auto& b : table)
    if ((buttons & b.bit) != 0) out.push_back(b.name);
  return out;
}

// Only the length is checked. Field values are kept as received, first_byte and flags included, so
// that to_bytes() gives back the same 16 bytes after a caller changes one setting.
Jc2Result<ImuAimConfig> parse_imu_aim_config(std::span<const std::uint8_t> payload) {
  if (payload.size() < 16) return std::unexpected(Jc2ProtocolError::payload_too_short(16, payload.size()));
  zv::core::ByteReader r(payload);
  ImuAimConfig c;
  c.first_byte = r.u8();
  c.enabled = r.u8();
  c.target_device = r.u8();
  c.activation_mode = r.u8();
  c.source_side = r.u8();
  c.source_type = r.u8();
  c.source_id = r.u8();
  c.imu_side = r.u8();
  c.scale_x = r.i16_le();
  c.scale_y = r.i16_le();
  c.deadzone_pct = r.u8();
  c.flags = r.u8();
  c.anti_deadzone = r.u16_le();
  return c;
}

// Keeps the three last_bytes along with the named fields, so a configuration that is read, changed
// and written back returns them unaltered. Field values are not range-checked.
Jc2Result<ImuMouseConfig> parse_imu_mouse_config(std::span<const std::uint8_t> payload) {
  if (payload.size() < 12) return std::unexpected(Jc2ProtocolError::payload_too_short(12, payload.size()));
  zv::core::ByteReader r(payload);
  ImuMouseConfig c;
  c.first_byte = r.u8();
  c.enabled = r.u8();
  c.activation_mode = r.u8();
  c.source_side = r.u8();
  c.source_type = r.u8();
  c.source_id = r.u8();
  c.imu_side = r.u8();
  c.sensitivity = r.u8();
  c.flags = r.u8();
  c.last_bytes = r.array<3>();
  return c;
}

Jc2Result<ImuGestureConfig> parse_imu_gesture_config(std::span<const std::uint8_t> payload) {
  if (payload.size() < 3) return std::unexpected(Jc2ProtocolError::payload_too_short(3, payload.size()));
  return ImuGestureConfig{payload[0], payload[1], payload[2]};
}

// Left comes first, then right. One byte above 2 refuses the pair, even when the other side's byte
// is good, and the error carries the first bad value.
Jc2Result<Jc2Families> Jc2Families::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < 2) return std::unexpected(Jc2ProtocolError::payload_too_short(2, payload.size()));
  for (std::size_t i = 0; i < 2; ++i)
    if (payload[i] > 2)
      return std::unexpected(Jc2ProtocolError::with_value(Jc2ProtocolError::Kind::UnknownDeviceFamily, payload[i]));
  return Jc2Families{static_cast<Jc2ParserFamily>(payload[0]), static_cast<Jc2ParserFamily>(payload[1])};
}

std::array<std::uint8_t, 2> Jc2Families::to_bytes() const {
  return {static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(right)};
}

// Both keys of a side hold the same text, so a reader of either one gets the family's name and no
// number.
nlohmann::json Jc2Families::to_json_value() const {
  return {{"left", name(left)}, {"left_name", name(left)}, {"right", name(right)}, {"right_name", name(right)}};
}

// The value is stored one higher, so a chosen 0 is written as 1 and 32767 as 32768; this function
// does not produce a stored 0. The bound also keeps 65535 from wrapping to 0. On refusal the
// configuration stays unchanged.
Jc2Result<void> set_anti_deadzone(ImuAimConfig& config, std::uint16_t value) {
  if (value >= 32768)
    return std::unexpected(
        Jc2ProtocolError::mapping_name(fmt::format("anti-deadzone must be in the range 0..{}", 32767)));
  config.anti_deadzone = static_cast<std::uint16_t>(value + 1);
  return {};
}

// No value is stored as 255, which format_imu_mouse_sensitivity() shows as "inherit". An explicit
// value goes up to 10, so a caller cannot pass 255 as if it were a level.
Jc2Result<void> set_imu_mouse_sensitivity_override(ImuMouseConfig& config, std::optional<std::uint8_t> value) {
  if (!value) {
    config.sensitivity = 255;
    return {};
  }
  if (*value > 10)
    return std::unexpected(
        Jc2ProtocolError::mapping_name(fmt::format("IMU mouse sensitivity must be in the range 0..{}", 10)));
  config.sensitivity = *value;
  return {};
}

std::string format_imu_mouse_sensitivity(const ImuMouseConfig& config) {
  if (config.sensitivity == 255) return "inherit";
  return std::to_string(config.sensitivity);
}

// Matches the five steps exactly, with no rounding: level 3 is 3000, while 2750 belongs to no
// level and gives nothing.
std::optional<std::uint8_t> imu_aim_level_from_raw(std::uint16_t scale) {
  switch (scale) {
    case 2000:
      return 1;
    case 2500:
      return 2;
    case 3000:
      return 3;
    case 3500:
      return 4;
    case 4000:
      return 5;
    default:
      return std::nullopt;
  }
}

// Looks for the family's name anywhere in the text, case included, so words before or after it do
// no harm. The first match in this order wins.
std::optional<Jc2DeviceFamily> family_from_device_name(std::string_view name) {
  if (name.find("Joy-Con (L)") != std::string_view::npos) return Jc2DeviceFamily::LeftJoycon;
  if (name.find("Joy-Con (R)") != std::string_view::npos) return Jc2DeviceFamily::RightJoycon;
  if (name.find("Pro Controller 2") != std::string_view::npos) return Jc2DeviceFamily::ProController2;
  if (name.find("NSO GC") != std::string_view::npos) return Jc2DeviceFamily::NsoGameCube;
  return std::nullopt;
}

// The size test has to come first: std::equal walks the whole prefix and does not look at where
// data ends.
bool has_jc2_manufacturer_prefix(std::span<const std::uint8_t> data) {
  return data.size() >= 4 && std::equal(jc2_manufacturer_prefix.begin(), jc2_manufacturer_prefix.end(), data.begin());
}

using zv::core::DebugStruct;
using zv::core::DebugTuple;

// The state goes in by name, so an unknown state byte reads "Unknown" and its number does not
// appear.
void debug_write(std::string& out, const Jc2Status& s) {
  DebugStruct(out, "Jc2Status")
      .field_raw("state", name(s.state))
      .field("left_connected", s.left_connected)
      .field("right_connected", s.right_connected)
      .field("left_battery", s.left_battery)
      .field("right_battery", s.right_battery)
      .field("left_rssi", s.left_rssi)
      .field("right_rssi", s.right_rssi)
      .field("left_color", s.left_color)
      .field("right_color", s.right_color)
      .field("passthrough_enabled", s.passthrough_enabled)
      .finish();
}

void debug_write(std::string& out, const Jc2Families& f) {
  DebugStruct(out, "Jc2Families").field_raw("left", name(f.left)).field_raw("right", name(f.right)).finish();
}

// The local helpers cover the shapes an error can take: a bare name, a name with one number or
// text, or a name with both sizes. A kind outside the enum appends nothing.
void debug_write(std::string& out, const Jc2ProtocolError& e) {
  using K = Jc2ProtocolError::Kind;
  auto unit = [&](const char* name) { out += name; };
  // value is kept in 64 bits for all kinds; narrowing it here makes it print as the byte it came
  // from.
  auto byte = [&](const char* name) { DebugTuple(out, name).field(static_cast<std::uint8_t>(e.value)).finish(); };
  auto count = [&](const char* name) { DebugTuple(out, name).field(e.value).finish(); };
  auto text = [&](const char* name) { DebugTuple(out, name).field(e.text).finish(); };
  auto sizes = [&](const char* name) {
    DebugStruct(out, name).field("expected", e.expected).field("got", e.got).finish();
  };
  switch (e.kind) {
    case K::EmptyPayload:
      return unit("EmptyPayload");
    case K::PayloadTooShort:
      return sizes("PayloadTooShort");
    case K::LengthMismatch:
      return sizes("LengthMismatch");
    case K::UnknownSubCmd:
      return byte("UnknownSubCmd");
    case K::UnknownState:
      return byte("UnknownState");
    case K::UnknownSide:
      return byte("UnknownSide");
    case K::UnknownRumbleEffect:
      return byte("UnknownRumbleEffect");
    case K::UnknownDeviceFamily:
      return byte("UnknownDeviceFamily");
    case K::UnknownEventType:
      return byte("UnknownEventType");
    case K::UnknownDisconnectReason:
      return byte("UnknownDisconnectReason");
    case K::UnknownErrorCode:
      return byte("UnknownErrorCode");
    case K::ChecksumMismatch:
      return unit("ChecksumMismatch");
    case K::CrcMismatch:
      return unit("CrcMismatch");
    case K::BadMagic:
      return unit("BadMagic");
    case K::UnsupportedMappingVersion:
      return byte("UnsupportedMappingVersion");
    case K::TooManyMappingEntries:
      DebugTuple(out, "TooManyMappingEntries").field(static_cast<std::uint16_t>(e.value)).finish();
      return;
    case K::InvalidMappingEntry:
      return count("InvalidMappingEntry");
    case K::NonCanonicalNsproYDirection:
      return count("NonCanonicalNsproYDirection");
    case K::InvalidImuPriority:
      return byte("InvalidImuPriority");
    case K::InvalidMappingInfo:
      return text("InvalidMappingInfo");
    case K::InvalidMappingName:
      return text("InvalidMappingName");
  }
}

}  // namespace zv::protocol::jc2
