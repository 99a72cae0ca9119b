#pragma once
// The Joy-Con 2 mapping table in its R2O7 blob form (magic bytes 4A 32 4D 37), its
// MAPPING_V7_INFO reply, the default table and the JSON form. The largest table is
// `mapping_v7_max_len` bytes (1184: a 32-byte header and 96 entries).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zv/protocol/jc2.hpp"
#include "zv/protocol/record_json.hpp"

namespace zv::protocol::jc2 {

struct Jc2MappingConfig;

inline constexpr std::array<std::uint8_t, 4> mapping_v7_magic{0x4A, 0x32, 0x4D, 0x37};
inline constexpr std::uint8_t mapping_v7_version = 7;
inline constexpr std::size_t mapping_v7_header_size = 32;
inline constexpr std::size_t mapping_v7_entry_size = 12;
inline constexpr std::size_t mapping_v7_max_entries = 96;
inline constexpr std::size_t mapping_v7_max_len = mapping_v7_header_size + mapping_v7_entry_size * mapping_v7_max_entries;

struct Jc2MappingV7Entry {
  std::uint8_t source_side = 0;
  std::uint8_t source_type = 0;
  std::uint8_t source_id = 0;
  std::uint8_t source_axis = 0;
  std::uint8_t target_device = 0;
  std::uint8_t target_type = 0;
  std::uint16_t target_id = 0;
  std::int16_t scale = 0;
  std::uint8_t flags = 0;
  std::uint8_t param = 0;

  bool source_is_valid() const;
  bool target_is_valid() const;
  // Same source in the same target mode: the key under which a new binding replaces old ones.
  bool same_replacement_key(const Jc2MappingV7Entry& other) const;

  nlohmann::json to_json_value() const;
  std::string write_json(bool pretty = true) const;
  static record_json::ReadResult<Jc2MappingV7Entry> deserialize_json(std::string_view text);
  static record_json::ReadResult<Jc2MappingV7Entry> from_json_value(const nlohmann::json& value);
  // Index of the member in declaration order, or nothing for a name that is skipped.
  static std::optional<std::size_t> field_from_name(std::string_view name);

  bool operator==(const Jc2MappingV7Entry&) const = default;
};
void debug_write(std::string& out, const Jc2MappingV7Entry& e);

// The MAPPING_V7_INFO reply: the table's header fields and what the adapter takes per chunk.
struct Jc2MappingV7Info {
  static constexpr std::size_t size = 16;
  std::array<std::uint8_t, 4> magic{};
  std::uint8_t version = 0;
  std::uint8_t flags = 0;
  std::uint16_t total_len = 0;
  std::uint16_t entry_count = 0;
  std::uint16_t generation = 0;
  std::uint16_t reserved16 = 0;
  std::uint8_t max_chunk = 0;
  std::uint8_t max_entries = 0;

  // A payload shorter than 16 bytes, another magic or version, more entries than a table holds,
  // a max_chunk of 0 or above the transfer's chunk limit, or a total_len that is not the entries'
  // length is refused; bytes past the 16 are ignored.
  static Jc2Result<Jc2MappingV7Info> parse(std::span<const std::uint8_t> payload);
  // The 16 bytes exactly as the fields stand.
  std::vector<std::uint8_t> to_bytes() const;
  nlohmann::json to_json_value() const;
  bool operator==(const Jc2MappingV7Info&) const = default;
};
void debug_write(std::string& out, const Jc2MappingV7Info& info);

struct Jc2MappingV7Config {
  std::array<std::uint8_t, 4> magic{};
  std::uint8_t version = 0;
  std::uint8_t flags = 0;
  std::uint16_t total_len = 0;
  std::uint16_t entry_count = 0;
  std::uint16_t generation = 0;
  std::uint32_t left_button_enable_mask = 0;
  std::uint32_t right_button_enable_mask = 0;
  std::uint8_t left_stick_enabled = 0;
  std::uint8_t right_stick_enabled = 0;
  std::uint8_t left_imu_enabled = 0;
  std::uint8_t right_imu_enabled = 0;
  std::uint8_t imu_priority = 0;
  std::uint8_t stick_deadzone_pct = 0;
  std::uint16_t crc16 = 0;
  std::array<std::uint8_t, 4> reserved{};  // IMU option bytes, each setting + 1 (0 = not set)
  std::vector<Jc2MappingV7Entry> entries;

  // The IMU options as the adapter applies them, from the option bytes (the setters below
  // store them): stab and IMU mouse sensitivity 0..10 (6 when not set, 10 past the top),
  // punch combo window level 1..5 (3 when not set, 5 for any byte out of its range), punch
  // haptic "off", "short" or "long" ("long" when not set or out of range).
  std::uint8_t imu_stab_sensitivity() const;
  std::uint8_t imu_mouse_sensitivity() const;
  std::uint8_t punch_combo_window_level() const;
  std::string_view punch_haptic() const;

  // The blob exactly as the fields stand: 32 + 12 × entries.size() bytes.
  std::vector<std::uint8_t> to_bytes() const;
  // Stamps magic, version, entry_count, total_len and crc16 from the entries.
  void finalize();
  bool crc_matches() const;
  static Jc2Result<Jc2MappingV7Config> decode(std::span<const std::uint8_t> blob);
  static Jc2Result<Jc2MappingV7Config> parse(std::span<const std::uint8_t> blob) { return decode(blob); }

  // The v7 table derived from a legacy record, finalized.
  static Jc2MappingV7Config build(const Jc2MappingConfig& legacy);
  static Jc2MappingV7Config default_template();

  nlohmann::json to_json_value() const;
  nlohmann::json serialize_to_value() const;
  // JSON text, members in declaration order; pretty with a two-space indent when asked.
  std::string write_json(bool pretty = true) const;
  std::string serialize(bool pretty = true) const { return write_json(pretty); }
  std::string to_pretty_json() const { return write_json(true); }
  static record_json::ReadResult<Jc2MappingV7Config> deserialize_json(std::string_view text);
  static std::optional<std::size_t> field_from_name(std::string_view name);

  bool operator==(const Jc2MappingV7Config&) const = default;
};
// Every member by name, in declaration order, the entries in full.
void debug_write(std::string& out, const Jc2MappingV7Config& c);

// Moves `added` onto the end of the table's entries, in order.
void append_v7_entries(std::vector<Jc2MappingV7Entry>& entries, std::vector<Jc2MappingV7Entry> added);

// CRC-16/CCITT-FALSE: poly 0x1021, init 0xFFFF, no reflection, no final XOR.
std::uint16_t crc16_ccitt(std::span<const std::uint8_t> data);

Jc2Result<void> set_imu_stab_sensitivity(Jc2MappingV7Config& config, std::uint8_t value);
Jc2Result<void> set_imu_mouse_sensitivity(Jc2MappingV7Config& config, std::uint8_t value);
Jc2Result<void> set_punch_combo_window_level(Jc2MappingV7Config& config, std::uint8_t value);
Jc2Result<void> set_punch_haptic_mode(Jc2MappingV7Config& config, std::string_view mode);
Jc2Result<void> check_nspro_y_directions(const Jc2MappingV7Config& config);
inline Jc2Result<Jc2MappingV7Info> parse_mapping_v7_info(std::span<const std::uint8_t> payload) {
  return Jc2MappingV7Info::parse(payload);
}

}  // namespace zv::protocol::jc2
