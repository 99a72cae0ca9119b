#include <zv/cli/jc2/arg_helpers.hpp>

#include <algorithm>
#include <charconv>

#include <zv/cli/app/output.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::jc2 {

std::optional<std::string_view> rest_of_line(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    auto c = zv::core::next_char(line, pos);
    if (c && zv::core::is_whitespace(*c)) return line.substr(pos);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_optional_u64(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  std::string_view s = *word;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint8_t> parse_optional_u8(std::optional<std::string_view> word) {
  auto v = parse_optional_u64(word);
  if (!v || *v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

std::optional<zv::ble::DeviceMode> parse_optional_device_mode(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  auto mode = zv::ble::parse_device_mode(*word);
  if (!mode) return std::nullopt;
  return *mode;
}

std::optional<std::string> optional_lowercase(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  std::string s(*word);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::optional<std::string> optional_word_copy(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  return std::string(*word);
}

std::optional<std::string> optional_number_text(std::optional<std::uint64_t> value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

std::string text_or_never(std::optional<std::string_view> text) { return text ? std::string(*text) : "never"; }

std::string joycon_name(std::optional<std::string_view> name, JoyconSide side) {
  if (name) return std::string(*name);
  return side == JoyconSide::left ? "Joy-Con (L)" : "Joy-Con (R)";
}

std::optional<std::string_view> stab_sensitivity_value(std::string_view word) {
  constexpr std::string_view prefix = "--stab-sensitivity=";
  if (!word.starts_with(prefix)) return std::nullopt;
  return word.substr(prefix.size());
}

bool is_kws_backend(std::optional<std::string_view> backend) {
  return backend && (*backend == "sherpa-kws" || *backend == "sherpa_kws");
}

bool is_prepare_word(std::optional<std::string_view> word) { return word && *word == "prepare"; }

bool has_flag(std::span<const std::string> words, std::string_view flag) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w == flag; });
}

std::uint8_t byte_or_report(const std::expected<std::uint8_t, std::string>& parsed) {
  if (parsed) return *parsed;
  zv::cli::app::output::print_error(parsed.error());
  return 255;
}

std::expected<void, std::string> apply_imu_mouse_sensitivity(
    const std::expected<std::optional<std::uint8_t>, std::string>& sensitivity,
    zv::protocol::jc2::ImuMouseConfig& config) {
  if (!sensitivity) return std::unexpected(sensitivity.error());
  auto r = zv::protocol::jc2::set_imu_mouse_sensitivity_override(config, *sensitivity);
  if (!r) return std::unexpected(r.error().message());
  return {};
}

}  // namespace zv::cli::commands::jc2
