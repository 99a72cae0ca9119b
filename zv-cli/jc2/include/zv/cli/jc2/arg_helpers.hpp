#pragma once
// Word readers shared by the line commands of the session, the daemon's methods, the voice
// commands, the Joy-Con 2 simulator and the adapter commands. Each takes an optional word
// (absent when nothing was typed there) and gives back a value or nothing; the caller decides
// what nothing means.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/ble/device_mode.hpp>

namespace zv::protocol::jc2 {
struct ImuMouseConfig;
}

namespace zv::cli::commands::jc2 {

// The text after the first Unicode white-space character of the line, exactly as typed
// (possibly empty); nothing when the line holds no white space.
std::optional<std::string_view> rest_of_line(std::string_view line);

// Unsigned decimal with at most one leading "+"; nothing for an absent or empty word, any
// other sign or character, or a value out of range.
std::optional<std::uint64_t> parse_optional_u64(std::optional<std::string_view> word);
std::optional<std::uint8_t> parse_optional_u8(std::optional<std::string_view> word);

// The device mode the word names ("kbm", "nspro", "xbox360", any letter case); nothing for an
// absent word or one that names no mode.
std::optional<zv::ble::DeviceMode> parse_optional_device_mode(std::optional<std::string_view> word);

// ASCII capitals made small.
std::optional<std::string> optional_lowercase(std::optional<std::string_view> word);
std::optional<std::string> optional_word_copy(std::optional<std::string_view> word);
std::optional<std::string> optional_number_text(std::optional<std::uint64_t> value);
// The text, or "never".
std::string text_or_never(std::optional<std::string_view> text);

enum class JoyconSide { left, right };
// The name, or "Joy-Con (L)" / "Joy-Con (R)".
std::string joycon_name(std::optional<std::string_view> name, JoyconSide side);

// For a word starting with "--stab-sensitivity=", the text after it.
std::optional<std::string_view> stab_sensitivity_value(std::string_view word);

// Exactly "sherpa-kws" or "sherpa_kws".
bool is_kws_backend(std::optional<std::string_view> backend);
// Exactly "prepare".
bool is_prepare_word(std::optional<std::string_view> word);

// Whether one of the words is exactly the flag.
bool has_flag(std::span<const std::string> words, std::string_view flag);
inline bool has_readback_flag(std::span<const std::string> words) { return has_flag(words, "--readback"); }
inline bool has_merge_flag(std::span<const std::string> words) { return has_flag(words, "--merge"); }
inline bool has_dry_run_flag(std::span<const std::string> words) { return has_flag(words, "--dry-run"); }
inline bool has_for_device_flag(std::span<const std::string> words) { return has_flag(words, "--for-device"); }

// The position of the first binding record whose `device_id` equals `id` byte for byte.
template <class Binding>
std::optional<std::size_t> find_bound_by_id(const std::vector<Binding>& bindings, std::string_view id) {
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    if (bindings[i].device_id == id) return i;
  }
  return std::nullopt;
}

// The byte; on failure the text is printed in red on stderr and 255 comes back, which the
// caller treats as the end of the command.
std::uint8_t byte_or_report(const std::expected<std::uint8_t, std::string>& parsed);

// Applies a parsed `--sensitivity` (a failure text, or an optional level) to the IMU mouse
// settings: a failure passes through; no level stores 255 ("inherit"); 0..10 is stored; a
// higher level fails with the codec's range message.
std::expected<void, std::string> apply_imu_mouse_sensitivity(
    const std::expected<std::optional<std::uint8_t>, std::string>& sensitivity,
    zv::protocol::jc2::ImuMouseConfig& config);

}  // namespace zv::cli::commands::jc2
