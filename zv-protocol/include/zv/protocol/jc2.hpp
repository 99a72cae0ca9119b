#pragma once
// Joy-Con 2 control channel: sub-commands, their reply records and the error shared by
// every Joy-Con 2 codec. The same frames travel in INFO type 0x07 over BLE and in
// Jc2Control frames over USB; nothing here knows the transport.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::protocol::jc2 {

enum class Jc2SubCommand : std::uint8_t {
  DEACTIVATE = 0,
  ACTIVATE = 1,
  QUERY_DETAIL = 3,
  DISCONNECT = 4,
  STOP_SCAN = 5,
  RESUME_SCAN = 6,
  READ_MAPPING = 7,
  WRITE_MAPPING = 8,
  SET_PASSTHROUGH = 9,
  RUMBLE = 10,
  SET_IMU_ENABLE = 12,
  MAPPING_V7_INFO = 13,
  READ_MAPPING_V7_CHUNK = 14,
  WRITE_MAPPING_V7_BEGIN = 15,
  WRITE_MAPPING_V7_CHUNK = 16,
  WRITE_MAPPING_V7_COMMIT = 17,
  RESET_MAPPING_V7 = 18,
  QUERY_DEVICE_FAMILY = 19,
  QUERY_IMU_GESTURE_CONFIG = 20,
  SET_IMU_GESTURE_CONFIG = 21,
  QUERY_IMU_AIM_CONFIG = 22,
  SET_IMU_AIM_CONFIG = 23,
  QUERY_IMU_MOUSE_CONFIG = 24,
  SET_IMU_MOUSE_CONFIG = 25,
};
// The capitalised name the front-ends print ("QUERY_DETAIL"); nothing for 2, 11 and above 25.
std::optional<std::string_view> sub_command_name(std::uint8_t value);
std::optional<Jc2SubCommand> sub_command_from_byte(std::uint8_t value);
// The link commands, whose acknowledgement reports the Joy-Con 2 link state after them
// (activate, deactivate, disconnect, scan, passthrough, rumble, IMU enable); the queries and
// the mapping transfers answer with records instead.
bool ack_reports_state(Jc2SubCommand sub);

// The error of every Joy-Con 2 codec (control replies, legacy record, v7 table).
struct Jc2ProtocolError {
  enum class Kind {
    EmptyPayload,
    PayloadTooShort,
    LengthMismatch,
    UnknownSubCmd,
    UnknownState,
    UnknownSide,
    UnknownRumbleEffect,
    UnknownDeviceFamily,
    UnknownEventType,
    UnknownDisconnectReason,
    UnknownErrorCode,
    ChecksumMismatch,
    CrcMismatch,
    BadMagic,
    UnsupportedMappingVersion,
    TooManyMappingEntries,
    InvalidMappingEntry,
    NonCanonicalNsproYDirection,
    InvalidImuPriority,
    InvalidMappingInfo,
    InvalidMappingName,
  };
  Kind kind{};
  std::size_t expected = 0;  // PayloadTooShort, LengthMismatch
  std::size_t got = 0;       // PayloadTooShort, LengthMismatch
  std::uint64_t value = 0;   // the byte, count or entry index of the other variants
  std::string text;          // InvalidMappingInfo, InvalidMappingName

  static Jc2ProtocolError payload_too_short(std::size_t expected, std::size_t got);
  static Jc2ProtocolError length_mismatch(std::size_t expected, std::size_t got);
  static Jc2ProtocolError with_value(Kind kind, std::uint64_t value);
  static Jc2ProtocolError plain(Kind kind);
  static Jc2ProtocolError mapping_info(std::string text);
  static Jc2ProtocolError mapping_name(std::string text);

  std::string message() const;
  bool operator==(const Jc2ProtocolError&) const = default;
};
// The variant with its values: "EmptyPayload", "PayloadTooShort { expected: 4, got: 2 }", "UnknownSubCmd(7)".
void debug_write(std::string& out, const Jc2ProtocolError& e);
template <class T>
using Jc2Result = std::expected<T, Jc2ProtocolError>;

enum class Jc2State : std::uint8_t {
  Off = 0,
  Scanning = 1,
  OneScanning = 2,
  OneIdle = 3,
  BothConnected = 4,
  SingleLScan = 5,
  SingleRScan = 6,
  SingleConn = 7,
};
// Variant name, the state's text in JSON and diagnostics ("BothConnected").
std::string_view name(Jc2State state);
// Display name the front-ends print ("BOTH_CONNECTED").
std::string_view display_name(Jc2State state);
// Display name of a raw state byte; "UNKNOWN" outside 0..7.
std::string_view state_display_name(std::uint8_t raw);

// The QUERY_DETAIL reply: 14 bytes, bytes after the fourteenth ignored.
struct Jc2Status {
  // The sub-command that asks for it (a query record names its own, so a front end can ask for
  // any query record alike).
  static constexpr Jc2SubCommand query = Jc2SubCommand::QUERY_DETAIL;
  // What a state byte above 7 does: fail with UnknownState, or stay in the record as it came
  // (the one-shot reports and the daemon show such a state by its number, named "UNKNOWN").
  enum class UnknownState : std::uint8_t { refuse, keep };

  Jc2State state = Jc2State::Off;
  bool left_connected = false;
  bool right_connected = false;
  std::uint8_t left_battery = 0;
  std::uint8_t right_battery = 0;
  std::int8_t left_rssi = 0;
  std::int8_t right_rssi = 0;
  std::array<std::uint8_t, 3> left_color{};
  std::array<std::uint8_t, 3> right_color{};
  bool passthrough_enabled = false;

  // PayloadTooShort below 14 bytes; UnknownState for a state above 7 unless kept.
  static Jc2Result<Jc2Status> parse(std::span<const std::uint8_t> payload, UnknownState unknown = UnknownState::refuse);
  std::vector<std::uint8_t> to_bytes() const;
  // The record's JSON form: members in record order, the state as its variant name
  // ("BothConnected"), compact text.
  std::string serialize() const;
  // The same members as the daemon's replies and the `ble jc2` reports carry them: `state` as
  // its number and `state_name` as its display name ("UNKNOWN" above 7); keys sorted.
  nlohmann::json detail_json_value() const;
  bool operator==(const Jc2Status&) const = default;
};
// Every member by name, the state as its variant name ("Unknown" above 7).
void debug_write(std::string& out, const Jc2Status& s);
// The link status the USB commands print is the same record.
using Jc2LinkStatus = Jc2Status;

struct Jc2InputState {
  std::uint8_t side = 0;  // 0 left, 1 right, 0xFF not known
  std::uint8_t seq = 0;
  std::uint32_t buttons = 0;  // 24 bits
  std::int16_t stick_x = 0;
  std::int16_t stick_y = 0;
  std::uint8_t trigger_l = 0;
  std::uint8_t trigger_r = 0;
  std::array<std::int16_t, 3> accel{};
  std::array<std::int16_t, 3> gyro{};
  bool operator==(const Jc2InputState&) const = default;
};

struct ImuAimConfig {
  std::uint8_t first_byte = 0;  // carried, not interpreted
  std::uint8_t enabled = 0;
  std::uint8_t target_device = 0;  // 0xFF both, 2 Switch Pro, 3 Xbox 360
  std::uint8_t activation_mode = 0;
  std::uint8_t source_side = 0;
  std::uint8_t source_type = 0;
  std::uint8_t source_id = 0;
  std::uint8_t imu_side = 0;
  std::int16_t scale_x = 0;
  std::int16_t scale_y = 0;
  std::uint8_t deadzone_pct = 0;
  std::uint8_t flags = 0;           // bit 0 invert x, bit 1 invert y, others kept
  std::uint16_t anti_deadzone = 0;  // value + 1; 0 means not set

  bool invert_x() const { return (flags & 0x01) != 0; }
  bool invert_y() const { return (flags & 0x02) != 0; }
  // The floor the adapter applies: the stored value less one; 9000 when unset or past 32767.
  int effective_anti_deadzone() const;
  std::array<std::uint8_t, 16> to_bytes() const;
  std::array<std::uint8_t, 16> to_wire_bytes() const { return to_bytes(); }
  std::vector<std::uint8_t> to_owned() const;
  // {"activation_mode", "anti_deadzone": effective, "deadzone_pct", "enabled", "imu_side",
  //  "imu_side_name", "invert_x", "invert_y", "mode_name", "scale_x", "scale_y",
  //  "sensitivity_x"/"sensitivity_y": the preset level or null, "source_id", "source_side",
  //  "source_type", "target_device", "target_name"}.
  nlohmann::json to_json_value() const;
  bool operator==(const ImuAimConfig&) const = default;
};
void debug_write(std::string& out, const ImuAimConfig& c);

struct ImuMouseConfig {
  std::uint8_t first_byte = 0;  // carried, not interpreted
  std::uint8_t enabled = 0;
  std::uint8_t activation_mode = 0;
  std::uint8_t source_side = 0;
  std::uint8_t source_type = 0;
  std::uint8_t source_id = 0;
  std::uint8_t imu_side = 0;
  std::uint8_t sensitivity = 0;  // 0..10, 255 inherit
  std::uint8_t flags = 0;
  std::array<std::uint8_t, 3> last_bytes{};  // carried, not interpreted

  std::array<std::uint8_t, 12> to_bytes() const;
  std::array<std::uint8_t, 12> to_wire_bytes() const { return to_bytes(); }
  std::vector<std::uint8_t> to_owned() const;
  // {"activation_mode", "enabled", "flags", "imu_side", "imu_side_name", "invert_x", "invert_y",
  //  "mode_name", "sensitivity": 0..10 or "inherit", "source_id", "source_side", "source_type"}.
  nlohmann::json to_json_value() const;
  bool operator==(const ImuMouseConfig&) const = default;
};
void debug_write(std::string& out, const ImuMouseConfig& c);

struct ImuGestureConfig {
  std::uint8_t channel = 0;  // 1 legacy-punch, 2 directional
  std::uint8_t legacy_punch_sensitivity = 0;
  std::uint8_t stab_sensitivity = 0;
  std::array<std::uint8_t, 3> to_bytes() const { return {channel, legacy_punch_sensitivity, stab_sensitivity}; }
  // {"channel", "channel_name", "legacy_punch_sensitivity", "stab_sensitivity"}.
  nlohmann::json to_json_value() const;
  bool operator==(const ImuGestureConfig&) const = default;
};
void debug_write(std::string& out, const ImuGestureConfig& c);

// The names of the IMU settings' bytes, as the JSON forms and the front-ends write them.
// Aim target: "both" (0xFF), "nspro" (2), "xbox360" (3), else "unknown".
std::string_view imu_aim_target_name(std::uint8_t target);
// Activation: "hold" (0), "toggle" (1), else "unknown".
std::string_view imu_mode_name(std::uint8_t mode);
// IMU side: "right" (0), "left" (1), "first-active" (2), else "unknown".
std::string_view imu_side_name(std::uint8_t side);
// Gesture channel: "legacy-punch" (1), "directional" (2), else "unknown".
std::string_view imu_channel_name(std::uint8_t channel);

enum class Jc2ParserFamily : std::uint8_t { Unknown = 0, OriginalPath = 1, ThirdParty = 2 };
std::string_view name(Jc2ParserFamily family);  // "unknown", "original_path", "third_party"
using Jc2ControllerFamily = Jc2ParserFamily;

// The QUERY_DEVICE_FAMILY reply: the parser family of the left and of the right controller.
struct Jc2Families {
  static constexpr Jc2SubCommand query = Jc2SubCommand::QUERY_DEVICE_FAMILY;
  Jc2ParserFamily left = Jc2ParserFamily::Unknown;
  Jc2ParserFamily right = Jc2ParserFamily::Unknown;

  // PayloadTooShort below 2 bytes; UnknownDeviceFamily for a code above 2, the left one first.
  static Jc2Result<Jc2Families> parse(std::span<const std::uint8_t> payload);
  std::array<std::uint8_t, 2> to_bytes() const;
  // {"left", "left_name", "right", "right_name"}: each side's family word, twice.
  nlohmann::json to_json_value() const;
  bool operator==(const Jc2Families&) const = default;
};
void debug_write(std::string& out, const Jc2Families& f);

// The query records, each asked for by its own `query` sub-command and read with its `parse`:
// what reads an answer by the sub-command it answers (the frame description of an
// acknowledgement) looks the record up here by that constant. A new query record joins the list.
template <class... Records>
struct QueryRecordList {};
using QueryRecords = QueryRecordList<Jc2Status, Jc2Families>;

enum class Jc2DeviceFamily : std::uint8_t { LeftJoycon = 0, RightJoycon = 1, ProController2 = 2, NsoGameCube = 3 };
std::string_view name(Jc2DeviceFamily family);                        // the variant name, also its JSON text
nlohmann::json to_json_value(std::optional<Jc2DeviceFamily> family);  // null when none

inline constexpr std::array<std::uint8_t, 4> jc2_manufacturer_prefix{0x01, 0x00, 0x03, 0x7E};
inline constexpr std::uint16_t jc2_company_id = 0x0553;

std::vector<std::uint8_t> encode_command_frame(std::uint8_t sub_command, std::span<const std::uint8_t> params);
inline std::vector<std::uint8_t> encode_command_frame(Jc2SubCommand sub_command,
                                                      std::span<const std::uint8_t> params = {}) {
  return encode_command_frame(static_cast<std::uint8_t>(sub_command), params);
}

inline Jc2Result<Jc2Status> parse_status_payload(std::span<const std::uint8_t> payload) {
  return Jc2Status::parse(payload);
}
Jc2Result<Jc2InputState> parse_input_state_payload(std::span<const std::uint8_t> payload);
std::vector<std::string_view> button_names(std::uint8_t side, std::uint32_t buttons);
inline std::vector<std::string_view> pressed_button_names(std::uint8_t side, std::uint32_t buttons) {
  return button_names(side, buttons);
}
Jc2Result<ImuAimConfig> parse_imu_aim_config(std::span<const std::uint8_t> payload);
Jc2Result<ImuMouseConfig> parse_imu_mouse_config(std::span<const std::uint8_t> payload);
Jc2Result<ImuGestureConfig> parse_imu_gesture_config(std::span<const std::uint8_t> payload);
inline Jc2Result<Jc2Families> parse_device_family_payload(std::span<const std::uint8_t> payload) {
  return Jc2Families::parse(payload);
}

Jc2Result<void> set_anti_deadzone(ImuAimConfig& config, std::uint16_t value);
Jc2Result<void> set_imu_mouse_sensitivity_override(ImuMouseConfig& config, std::optional<std::uint8_t> value);
std::string format_imu_mouse_sensitivity(const ImuMouseConfig& config);
std::optional<std::uint8_t> imu_aim_level_from_raw(std::uint16_t scale);

std::optional<Jc2DeviceFamily> family_from_device_name(std::string_view name);
bool has_jc2_manufacturer_prefix(std::span<const std::uint8_t> data);
inline bool has_jc2_report_prefix(std::span<const std::uint8_t> data) { return has_jc2_manufacturer_prefix(data); }

}  // namespace zv::protocol::jc2
