#pragma once
// The adapter macro configuration: records, the OMAC blob (32-byte header, 24 trigger
// slots, up to 96 frames, CRC-32), the macro info reply and the JSON form.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zv/protocol/record_json.hpp"

namespace zv::protocol::ondrel_macro {

inline constexpr std::array<std::uint8_t, 4> macro_magic{'O', 'M', 'A', 'C'};
inline constexpr std::size_t macro_header_size = 32;
inline constexpr std::size_t macro_trigger_slots = 24;
inline constexpr std::size_t macro_slot_size = 16;
inline constexpr std::size_t macro_frame_size = 16;
inline constexpr std::size_t macro_max_frames = 96;
inline constexpr std::size_t macro_fixed_size = macro_header_size + macro_trigger_slots * macro_slot_size;  // 416
inline constexpr std::size_t macro_max_size = macro_fixed_size + macro_max_frames * macro_frame_size;      // 1952

enum class OndrelMacroTarget : std::uint8_t { kbm = 1, nspro = 2, xbox360 = 3 };
enum class OndrelMacroActivator : std::uint8_t { press = 1, hold = 2, release = 3 };
enum class OndrelMacroTriggerType : std::uint8_t {
  keyboard_key = 0x01,
  keyboard_modifier = 0x02,
  mouse_button = 0x03,
  jc2_button = 0x10,
  jc2_stick_dir = 0x11,
  nspro_button = 0x20,
  nspro_stick_dir = 0x21,
  xbox_button = 0x30,
  xbox_trigger = 0x31,
  xbox_stick_dir = 0x32,
};
std::string_view name(OndrelMacroTarget v);
std::string_view name(OndrelMacroActivator v);
std::string_view name(OndrelMacroTriggerType v);
std::optional<OndrelMacroTarget> target_from_byte(std::uint8_t b);
std::optional<OndrelMacroActivator> activator_from_byte(std::uint8_t b);
std::optional<OndrelMacroTriggerType> trigger_type_from_byte(std::uint8_t b);

// The sub-command of a macro request, which its acknowledgement echoes.
enum class MacroSubCommand : std::uint8_t {
  MACRO_INFO = 0x20,          // no params; the info record
  READ_MACRO_CHUNK = 0x21,    // [offset u16][length u8]; the same echoed, then the data
  WRITE_MACRO_BEGIN = 0x22,   // OndrelMacroWriteBegin
  WRITE_MACRO_CHUNK = 0x23,   // [offset u16][data]
  WRITE_MACRO_COMMIT = 0x24,  // no params
  RESET_MACRO = 0x25,         // no params
};

inline constexpr std::uint16_t capability_base = 0x01;
inline constexpr std::uint16_t capability_jc2 = 0x10;
inline constexpr std::uint16_t capability_nspro = 0x20;
inline constexpr std::uint16_t capability_xbox360 = 0x40;

struct OndrelMacroTriggerV1 {
  OndrelMacroTarget target_device = OndrelMacroTarget::kbm;
  OndrelMacroTriggerType trigger_type = OndrelMacroTriggerType::keyboard_key;
  std::uint16_t trigger_id = 0;
  OndrelMacroActivator activator = OndrelMacroActivator::press;
  std::uint8_t flags = 0;
  std::uint16_t hold_ms = 0;
  std::uint16_t first_frame = 0;
  std::uint16_t frame_count = 0;
  std::uint16_t macro_id = 0;
  std::uint16_t reserved = 0;  // stick deadzone or Xbox trigger threshold; 0 otherwise

  static record_json::ReadResult<OndrelMacroTriggerV1> from_json_value(const nlohmann::json& value);
  nlohmann::json serialize_to_value() const;
  bool operator==(const OndrelMacroTriggerV1&) const = default;
};

struct OndrelMacroFrameV1 {
  OndrelMacroTarget target_device = OndrelMacroTarget::kbm;
  std::uint8_t flags = 0;  // 0x04 sets the left stick, 0x08 the right stick
  std::uint16_t duration_ms = 0;
  std::uint8_t modifiers = 0;
  std::array<std::uint8_t, 6> keys{};
  std::uint8_t mouse_buttons = 0;
  std::int16_t mouse_dx = 0;
  std::int16_t mouse_dy = 0;
  std::array<std::uint8_t, 3> nspro_buttons{};
  std::uint16_t nspro_left_x = 0;
  std::uint16_t nspro_left_y = 0;
  std::uint16_t nspro_right_x = 0;
  std::uint16_t nspro_right_y = 0;
  std::uint16_t xbox_buttons = 0;
  std::uint8_t xbox_left_trigger = 0;
  std::uint8_t xbox_right_trigger = 0;
  std::int16_t xbox_left_x = 0;
  std::int16_t xbox_left_y = 0;
  std::int16_t xbox_right_x = 0;
  std::int16_t xbox_right_y = 0;

  static record_json::ReadResult<OndrelMacroFrameV1> from_json_value(const nlohmann::json& value);
  nlohmann::json serialize_to_value() const;
  bool operator==(const OndrelMacroFrameV1&) const = default;
};

struct OndrelMacroError {
  enum class Kind {
    PayloadTooShort,
    LengthMismatch,
    BadMagic,
    UnsupportedVersion,
    CrcMismatch,
    TooManyTriggers,
    TooManyFrames,
    InvalidTrigger,
    InvalidFrame,
    UnknownTarget,
    UnknownTriggerType,
    UnknownActivator,
    TargetNotImplemented,
    InvalidInfo,
  };
  Kind kind{};
  std::size_t expected = 0;  // PayloadTooShort, LengthMismatch
  std::size_t got = 0;       // PayloadTooShort, LengthMismatch
  std::uint64_t value = 0;   // version, count, index or byte
  std::string text;          // InvalidInfo

  std::string message() const;
  bool operator==(const OndrelMacroError&) const = default;
};
template <class T>
using MacroResult = std::expected<T, OndrelMacroError>;

struct OndrelMacroV1Config {
  std::uint8_t version = 0;
  std::uint8_t flags = 0;
  std::uint16_t total_len = 0;
  std::uint16_t trigger_count = 0;
  std::uint16_t frame_count = 0;
  std::uint16_t generation = 0;
  std::uint16_t capability_bits = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t default_tap_ms = 0;
  std::uint16_t default_gap_ms = 0;
  std::vector<OndrelMacroTriggerV1> triggers;
  std::vector<OndrelMacroFrameV1> frames;

  static OndrelMacroV1Config new_empty();
  void finalize();
  MacroResult<void> validate() const;
  std::vector<std::uint8_t> encode(std::uint32_t crc) const;
  std::vector<std::uint8_t> to_bytes() const { return encode(crc32); }
  static MacroResult<OndrelMacroV1Config> parse(std::span<const std::uint8_t> blob);
  std::uint16_t compute_capability_bits() const;

  static record_json::ReadResult<OndrelMacroV1Config> from_json_value(const nlohmann::json& value);
  // Reads a macro document: the configuration, or an object whose "ondrel_macro" member holds it.
  static record_json::ReadResult<OndrelMacroV1Config> from_document(const nlohmann::json& document);
  // Pretty JSON text, members in declaration order, zero defaulted members left out.
  std::string serialize() const;
  nlohmann::json serialize_to_value() const;

  bool operator==(const OndrelMacroV1Config&) const = default;
};

// The macro info reply: the stored blob's first 20 header bytes, the largest chunk the adapter
// moves, two bytes kept and one zero byte (24 bytes).
struct OndrelMacroInfo {
  static constexpr std::size_t size = 24;

  std::array<std::uint8_t, 4> magic{};
  std::uint8_t version = 0;
  std::uint8_t flags = 0;  // the blob's flags byte, carried
  std::uint16_t total_len = 0;
  std::uint16_t trigger_count = 0;
  std::uint16_t frame_count = 0;
  std::uint16_t generation = 0;
  std::uint16_t capability_bits = 0;
  std::uint32_t crc32 = 0;
  std::uint8_t max_chunk = 0;
  std::uint8_t extra1 = 0;  // byte 21, kept and not used
  std::uint8_t extra2 = 0;  // byte 22, kept and not used

  // PayloadTooShort below 24 bytes, BadMagic, InvalidInfo for a total length out of range.
  static MacroResult<OndrelMacroInfo> parse(std::span<const std::uint8_t> payload);
  // What the adapter reports for a stored blob (its header read as it stands, nothing checked)
  // with the chunk size it moves.
  static OndrelMacroInfo of_blob(std::span<const std::uint8_t> blob, std::uint8_t max_chunk);
  // The 24 bytes parse reads.
  std::vector<std::uint8_t> to_bytes() const;
  // {"capability_bits", "crc32", "frame_count", "generation", "max_chunk", "total_len",
  //  "trigger_count", "version"}.
  nlohmann::json to_json_value() const;
  bool operator==(const OndrelMacroInfo&) const = default;
};
void debug_write(std::string& out, const OndrelMacroInfo& i);

inline MacroResult<OndrelMacroInfo> parse_macro_header(std::span<const std::uint8_t> payload) {
  return OndrelMacroInfo::parse(payload);
}

// The params of WRITE_MACRO_BEGIN: the blob's length and CRC-32, 6 bytes.
struct OndrelMacroWriteBegin {
  static constexpr std::size_t size = 6;

  std::uint16_t total_len = 0;
  std::uint32_t crc32 = 0;

  // PayloadTooShort below 6 bytes.
  static MacroResult<OndrelMacroWriteBegin> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  bool operator==(const OndrelMacroWriteBegin&) const = default;
};

// Standard reflected CRC-32 (IEEE 802.3, zlib).
std::uint32_t crc32_ieee(std::span<const std::uint8_t> data);

// Stick frames: direction 0 up, 1 down, 2 left, 3 right; percent above 100 counts as 100.
OndrelMacroFrameV1 build_xbox_stick_frame(bool right, std::uint8_t direction, std::uint8_t percent,
                                          std::uint16_t duration_ms);
OndrelMacroFrameV1 build_nspro_stick_frame(bool right, std::uint8_t direction, std::uint8_t percent,
                                           std::uint16_t duration_ms);

}  // namespace zv::protocol::ondrel_macro
