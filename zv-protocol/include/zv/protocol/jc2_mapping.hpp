#pragma once
// The legacy 45-byte Joy-Con 2 mapping record of READ_MAPPING / WRITE_MAPPING.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "zv/protocol/jc2.hpp"
#include "zv/protocol/record_json.hpp"

namespace zv::protocol::jc2 {

inline constexpr std::size_t legacy_mapping_size = 45;

struct Jc2MappingConfig {
  std::uint8_t version = 0;
  std::uint16_t xbox_a = 0;
  std::uint16_t xbox_b = 0;
  std::uint16_t xbox_x = 0;
  std::uint16_t xbox_y = 0;
  std::uint8_t km_a_keycode = 0;
  std::uint8_t km_b_keycode = 0;
  std::uint8_t km_x_keycode = 0;
  std::uint8_t km_y_keycode = 0;
  std::uint8_t km_dpad_up = 0;
  std::uint8_t km_dpad_down = 0;
  std::uint8_t km_dpad_left = 0;
  std::uint8_t km_dpad_right = 0;
  std::uint8_t km_zr_mouse_btn = 0;
  std::uint8_t km_zl_mouse_btn = 0;
  std::uint8_t km_l_keycode = 0;
  std::uint8_t km_r_keycode = 0;
  std::uint8_t km_minus_keycode = 0;
  std::uint8_t km_plus_keycode = 0;
  std::uint8_t km_lclick_keycode = 0;
  std::uint8_t km_rclick_keycode = 0;
  std::uint8_t gyro_r_sensitivity = 0;
  std::uint8_t rstick_sensitivity = 0;
  std::uint8_t gyro_r_enabled = 0;
  std::uint8_t gyro_r_deadzone = 0;
  std::uint8_t km_lstick_mode = 0;
  std::uint8_t km_rstick_mode = 0;
  std::uint8_t km_rstick_up = 0;
  std::uint8_t km_rstick_down = 0;
  std::uint8_t km_rstick_left = 0;
  std::uint8_t km_rstick_right = 0;
  std::uint8_t gyro_l_enabled = 0;
  std::uint8_t gyro_l_sensitivity = 0;
  std::uint8_t gyro_l_deadzone = 0;
  std::uint8_t lstick_sensitivity = 0;
  std::uint8_t km_lstick_up = 0;
  std::uint8_t km_lstick_down = 0;
  std::uint8_t km_lstick_left = 0;
  std::uint8_t km_lstick_right = 0;
  std::uint8_t km_stick_deadzone = 0;
  std::uint8_t checksum = 0;

  // The factory default record.
  static Jc2MappingConfig default_config();
  // 8-bit sum of wire bytes 0..43.
  std::uint8_t compute_checksum() const;
  // The 45 wire bytes; `checksum` copied as it stands.
  std::array<std::uint8_t, legacy_mapping_size> copy_wire_bytes() const;
  // Decodes a READ_MAPPING reply: at least 45 bytes with a matching checksum.
  static Jc2Result<Jc2MappingConfig> parse_payload(std::span<const std::uint8_t> payload);

  static record_json::ReadResult<Jc2MappingConfig> from_json_value(const nlohmann::json& value);
  // JSON object value (members print in name order).
  nlohmann::json to_json_value() const;
  // JSON text with the members in record order; pretty with a two-space indent when asked.
  std::string write_json(bool pretty = true) const;

  bool operator==(const Jc2MappingConfig&) const = default;
};
// Every member by name, in wire order.
void debug_write(std::string& out, const Jc2MappingConfig& c);

}  // namespace zv::protocol::jc2
