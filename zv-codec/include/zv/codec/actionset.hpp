#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/codec/error.hpp>

// The action-set document: its checks, its canonical form, the Joy-Con 2
// mapping table inside it, and share strings. All operations are pure: they
// keep no state and print nothing.
namespace zv::codec::actionset {

// The twelve group names, in canonical order (the order of the default set).
inline constexpr std::array<std::string_view, 12> group_names{
    "RhythmZoneActions", "JoyConMapping",    "JoyCon2Mapping",        "FullBodyActions",
    "HeadActions",       "ShoulderActions",  "ArmActions",            "HandActions",
    "LowerBodyActions",  "MouseSubtleControl", "JoystickSubtleControl", "StepForward"};
bool is_group_name(std::string_view name);

// ---- press-type vocabularies -------------------------------------------------

// "click", "press", "repeated", "duration"; exact, case counts.
bool is_full_press_type(std::string_view word);
// "press", "click".
bool is_basic_press_type(std::string_view word);

// ---- validation --------------------------------------------------------------

struct ValidationReport {
  bool valid = true;
  std::vector<std::string> errors;
};

// Walks the whole document and reports every fault as one line that starts
// with the path of the offending value. Never fails; never changes the value.
ValidationReport validate_action_set(const nlohmann::json& document);
void validate_groups(const nlohmann::json& document, std::vector<std::string>& faults);
void validate_group_fields(const nlohmann::json& group, std::string_view path,
                           std::vector<std::string>& faults);

// ---- Joy-Con 2 mapping (mappingV7) -----------------------------------------

// Appends the faults of a mappingV7 value found at `path`.
void validate_mapping_v7_json(const nlohmann::json& mapping, std::string_view path,
                              std::vector<std::string>& faults);
// Appends at most one line for a directional Switch Pro stick entry whose
// effective scale has the wrong sign.
void check_nspro_directional_scale(const nlohmann::json& entry, std::string_view path,
                                   std::uint8_t source_type, std::uint8_t source_id,
                                   std::uint8_t target_device, std::uint8_t target_type,
                                   std::uint16_t target_id, std::vector<std::string>& faults);
// The R2O7 image of a mappingV7 value: a 32-byte header and 12 bytes per entry,
// little-endian. Lenient: unusable members take their defaults. Never fails.
std::vector<std::uint8_t> encode_mapping_v7_json(const nlohmann::json& mapping);
// CRC-16/CCITT-FALSE over the image with crc16 taken as 0.
std::uint16_t mapping_v7_crc16(const nlohmann::json& mapping);

// Overlays a user mapping (camelCase or snake_case names) onto the default
// mapping, rebuilds the entries and stamps the derived members.
nlohmann::json merge_mapping_v7_json(const nlohmann::json& default_mapping,
                                     const nlohmann::json& input_mapping);
// Sets `canonical` on target to a copy of the first of `names` that input has.
void copy_first_alias(nlohmann::json& target, const nlohmann::json& input,
                      std::string_view canonical, std::span<const std::string_view> names);
// Ten integers from an entry of any shape.
nlohmann::json normalize_mapping_entry(const nlohmann::json& entry);
// Stamps magic, version, entryCount, totalLength, reserved and crc16.
void normalize_mapping_v7_json(nlohmann::json& mapping);

// ---- normalization -------------------------------------------------------------

// The twelve groups of the device type's default, overlaid with what the input
// gives. Fails (Json) only on the shape of the group list.
CodecResult<nlohmann::json> normalize_action_set(const nlohmann::json& value,
                                                 std::uint32_t device_type);
// Older rhythm action names to the current ones; others unchanged.
std::string_view canonical_action_name(std::string_view name);
nlohmann::json overlay_members(const nlohmann::json& base, const nlohmann::json& over);
void merge_group_member(nlohmann::json& group, const nlohmann::json& input_group,
                        std::string_view key);
std::map<std::string, const nlohmann::json*> index_actions_by_name(const nlohmann::json& actions);
nlohmann::json merge_action(const nlohmann::json& default_action, const nlohmann::json& input_action);
nlohmann::json merge_controller_action(const nlohmann::json& default_value,
                                       const nlohmann::json& input_value);
nlohmann::json strip_button_press_types(const nlohmann::json& report);

// ---- share strings -------------------------------------------------------------

// Decoding never inflates more than this.
inline constexpr std::size_t max_share_json_bytes = 8u << 20;

// The outer layers of a share string: one gzip member (fixed header, raw
// deflate at level 6) of the text, in base64.
CodecResult<std::string> share_string_from_text(std::string_view json_text);

CodecResult<std::string> encode_action_set_share(const nlohmann::json& document,
                                                 std::uint32_t device_type);
CodecResult<std::string> encode_action_groups_share(std::span<const nlohmann::json> groups,
                                                    std::uint32_t device_type);
// The JSON value a share string carries, not normalized.
CodecResult<nlohmann::json> decode_share_string(std::string_view text);
// The groups of the normalized document.
CodecResult<std::vector<nlohmann::json>> decode_action_set_share(std::string_view text,
                                                                 std::uint32_t device_type);

}  // namespace zv::codec::actionset
