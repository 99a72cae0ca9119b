// The IMU settings' JSON and debug forms and the names of their bytes; their wire forms are in
// jc2.cpp with the other JC2 payloads.
#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::protocol::jc2 {

namespace {

// The signed scale is reinterpreted as its 16-bit pattern for the lookup, so -1 is looked up as
// 65535. A scale that matches no level becomes JSON null, and the exact value still reaches the
// reader through scale_x or scale_y.
nlohmann::json imu_level_or_null(std::int16_t scale) {
  auto level = imu_aim_level_from_raw(static_cast<std::uint16_t>(scale));
  return level ? nlohmann::json(*level) : nlohmann::json(nullptr);
}

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole program. A byte
// outside the listed cases gives "unknown" rather than an error, which is why the JSON carries the
// raw target_device next to the name.
std::string_view imu_aim_target_name(std::uint8_t target) {
  switch (target) {
    case 0xFF:
      return "both";
    case 2:
      return "nspro";
    case 3:
      return "xbox360";
    default:
      return "unknown";
  }
}

std::string_view imu_mode_name(std::uint8_t mode) {
  switch (mode) {
    case 0:
      return "hold";
    case 1:
      return "toggle";
    default:
      return "unknown";
  }
}

// Shared by the aim and mouse JSON, so a changed string here alters both outputs.
std::string_view imu_side_name(std::uint8_t side) {
  switch (side) {
    case 0:
      return "right";
    case 1:
      return "left";
    case 2:
      return "first-active";
    default:
      return "unknown";
  }
}

// Named channels start at 1, so a zero byte reads as "unknown".
std::string_view imu_channel_name(std::uint8_t channel) {
  switch (channel) {
    case 1:
      return "legacy-punch";
    case 2:
      return "directional";
    default:
      return "unknown";
  }
}

// The stored value is one more than the effective one, which leaves 0 free to mean the default of
// 9000. Stored 1 gives 0 and stored 501 gives 500. Stored 0 wraps to 65535, which reads as -1 in
// 16 signed bits and so selects 9000; stored values above 0x8000 also come out negative and end
// the same way.
int ImuAimConfig::effective_anti_deadzone() const {
  const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(anti_deadzone - 1));
  return v < 0 ? 9000 : v;
}

// anti_deadzone is the decoded value here, so a stored 0 appears as 9000. Any nonzero enabled byte
// becomes true.
nlohmann::json ImuAimConfig::to_json_value() const {
  return {{"activation_mode", activation_mode},
          {"anti_deadzone", effective_anti_deadzone()},
          {"deadzone_pct", deadzone_pct},
          {"enabled", enabled != 0},
          {"imu_side", imu_side},
          {"imu_side_name", imu_side_name(imu_side)},
          {"invert_x", invert_x()},
          {"invert_y", invert_y()},
          {"mode_name", imu_mode_name(activation_mode)},
          {"scale_x", scale_x},
          {"scale_y", scale_y},
          {"sensitivity_x", imu_level_or_null(scale_x)},
          {"sensitivity_y", imu_level_or_null(scale_y)},
          {"source_id", source_id},
          {"source_side", source_side},
          {"source_type", source_type},
          {"target_device", target_device},
          {"target_name", imu_aim_target_name(target_device)}};
}

// Prints the stored fields undecoded, unlike the JSON: a default anti-deadzone shows as 0, and
// first_byte and the whole flags value are visible only here.
void debug_write(std::string& out, const ImuAimConfig& c) {
  zv::core::DebugStruct(out, "ImuAimConfig")
      .field("first_byte", c.first_byte)
      .field("enabled", c.enabled)
      .field("target_device", c.target_device)
      .field("activation_mode", c.activation_mode)
      .field("source_side", c.source_side)
      .field("source_type", c.source_type)
      .field("source_id", c.source_id)
      .field("imu_side", c.imu_side)
      .field("scale_x", c.scale_x)
      .field("scale_y", c.scale_y)
      .field("deadzone_pct", c.deadzone_pct)
      .field("flags", c.flags)
      .field("anti_deadzone", c.anti_deadzone)
      .finish();
}

// Bit 0 of flags inverts x and bit 1 inverts y, so flags 2 gives invert_x false and invert_y true.
// The raw flags are kept so other bits are not lost. Sensitivity 255 is written as the string
// "inherit" and any other value as a number, so readers must accept both types; each branch is
// wrapped in json because the conditional needs one common type.
nlohmann::json ImuMouseConfig::to_json_value() const {
  return {{"activation_mode", activation_mode},
          {"enabled", enabled != 0},
          {"flags", flags},
          {"imu_side", imu_side},
          {"imu_side_name", imu_side_name(imu_side)},
          {"invert_x", (flags & 1) != 0},
          {"invert_y", (flags & 2) != 0},
          {"mode_name", imu_mode_name(activation_mode)},
          {"sensitivity", sensitivity == 255 ? nlohmann::json("inherit") : nlohmann::json(sensitivity)},
          {"source_id", source_id},
          {"source_side", source_side},
          {"source_type", source_type}};
}

// Sensitivity stays numeric here, so an inherited one prints as 255; first_byte and last_bytes
// have no counterpart in the JSON.
void debug_write(std::string& out, const ImuMouseConfig& c) {
  zv::core::DebugStruct(out, "ImuMouseConfig")
      .field("first_byte", c.first_byte)
      .field("enabled", c.enabled)
      .field("activation_mode", c.activation_mode)
      .field("source_side", c.source_side)
      .field("source_type", c.source_type)
      .field("source_id", c.source_id)
      .field("imu_side", c.imu_side)
      .field("sensitivity", c.sensitivity)
      .field("flags", c.flags)
      .field("last_bytes", c.last_bytes)
      .finish();
}

// Both sensitivities are written whichever channel is selected.
nlohmann::json ImuGestureConfig::to_json_value() const {
  return {{"channel", channel},
          {"channel_name", imu_channel_name(channel)},
          {"legacy_punch_sensitivity", legacy_punch_sensitivity},
          {"stab_sensitivity", stab_sensitivity}};
}

void debug_write(std::string& out, const ImuGestureConfig& c) {
  zv::core::DebugStruct(out, "ImuGestureConfig")
      .field("channel", c.channel)
      .field("legacy_punch_sensitivity", c.legacy_punch_sensitivity)
      .field("stab_sensitivity", c.stab_sensitivity)
      .finish();
}

}  // namespace zv::protocol::jc2
