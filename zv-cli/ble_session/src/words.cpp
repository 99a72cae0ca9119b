#include <zv/cli/ble_session/words.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/device_common/shared.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::session {
namespace {

bool one_of(std::string_view w, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (w == s) return true;
  return false;
}
std::string lower(std::string_view w) { return core::to_ascii_lowercase(w); }

std::string side_error(std::string_view w) { return fmt::format("unknown JC2 side: {} (use left|right|both)", w); }

WordResult<std::uint8_t> side_byte(std::string_view word, bool imu) {
  const auto w = lower(word);
  if (w == "left") return std::uint8_t{0};
  if (w == "right") return std::uint8_t{1};
  if (w == "both" || w.empty()) return std::uint8_t{0xFF};
  if (imu) return std::unexpected(fmt::format("unknown JC2 IMU side: {} (use left|right|both)", w));
  return std::unexpected(side_error(w));
}

}  // namespace

WordResult<std::uint8_t> parse_jc2_imu_side(std::string_view word) { return side_byte(word, true); }
WordResult<std::uint8_t> parse_session_jc2_side(std::string_view word) { return side_byte(word, false); }

WordResult<std::uint8_t> jc2_side_param(std::string_view word) {
  const auto w = lower(word);
  if (w == "both" || w.empty()) return std::uint8_t{0x00};
  if (w == "left") return std::uint8_t{0x01};
  if (w == "right") return std::uint8_t{0x02};
  return std::unexpected(side_error(w));
}

std::string take_side_option(WordSpan& words, std::string_view fallback) {
  if (words.empty()) return std::string(fallback);
  const std::string& w = words.front();
  words = words.subspan(1);
  if (w == "--side") {
    if (words.empty()) return std::string(fallback);
    std::string v = words.front();
    words = words.subspan(1);
    return v;
  }
  if (w.starts_with("--side=")) return w.substr(7);
  return w;
}

WordResult<std::pair<bool, std::uint8_t>> parse_jc2_imu_action(std::string_view action, WordSpan rest) {
  if (action.empty()) return std::unexpected(std::string("missing JC2 IMU action"));
  const auto a = lower(action);
  bool on;
  if (one_of(a, {"1", "on", "yes", "true", "enable"}))
    on = true;
  else if (one_of(a, {"0", "no", "off", "false", "disable"}))
    on = false;
  else
    return std::unexpected(fmt::format("unknown JC2 IMU action: {} (use on|off)", a));
  std::uint8_t side = 0xFF;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto w = lower(rest[i]);
    if (w == "left" || w == "--left")
      side = 0;
    else if (w == "right" || w == "--right")
      side = 1;
    else if (w == "both" || w == "--both")
      side = 0xFF;
    else if (w == "--side") {
      if (i + 1 >= rest.size())
        side = 0xFF;
      else {
        auto s = parse_jc2_imu_side(rest[++i]);
        if (!s) return std::unexpected(s.error());
        side = *s;
      }
    } else if (w.starts_with("--side=")) {
      auto s = parse_jc2_imu_side(std::string_view(w).substr(7));
      if (!s) return std::unexpected(s.error());
      side = *s;
    } else
      return std::unexpected("unknown JC2 IMU argument: " + w);
  }
  return std::pair{on, side};
}

WordResult<std::pair<std::uint8_t, std::uint8_t>> parse_jc2_rumble_args(WordSpan words) {
  std::uint8_t effect = 3, side = 0xFF;
  auto read_effect = [&](std::string_view w) -> WordResult<void> {
    auto e = jc2::parse_rumble_effect(w);
    if (!e) return std::unexpected(e.error());
    effect = *e;
    return {};
  };
  auto read_side = [&](std::string_view w) -> WordResult<void> {
    auto s = parse_session_jc2_side(w);
    if (!s) return std::unexpected(s.error());
    side = *s;
    return {};
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto w = lower(words[i]);
    WordResult<void> r;
    if (w == "short")
      effect = 3;
    else if (w == "long")
      effect = 1;
    else if (w == "stop")
      effect = 0;
    else if (w == "left" || w == "right" || w == "both")
      r = read_side(w);
    else if (w == "--side")
      r = read_side(i + 1 < words.size() ? std::string_view(words[++i]) : "both");
    else if (w.starts_with("--side="))
      r = read_side(std::string_view(w).substr(7));
    else if (w == "--effect")
      r = read_effect(i + 1 < words.size() ? std::string_view(words[++i]) : "short");
    else if (w.starts_with("--effect="))
      r = read_effect(std::string_view(w).substr(9));
    else
      return std::unexpected("unknown JC2 rumble argument: " + w);
    if (!r) return std::unexpected(r.error());
  }
  return std::pair{effect, side};
}

std::string_view name(DfuOutcome o) {
  switch (o) {
    case DfuOutcome::success:
      return "success";
    case DfuOutcome::failed:
      return "failed";
    case DfuOutcome::aborted:
      return "aborted";
  }
  return "aborted";
}

WordResult<DfuOutcome> parse_dfu_outcome(const std::optional<std::string>& word) {
  if (!word) return DfuOutcome::aborted;
  const auto w = lower(*word);
  if (one_of(w, {"ok", "success"})) return DfuOutcome::success;
  if (one_of(w, {"fail", "failed", "failure"})) return DfuOutcome::failed;
  if (one_of(w, {"abort", "aborted", "cancel", "cancelled"})) return DfuOutcome::aborted;
  return std::unexpected(fmt::format("unknown DFU outcome '{}'. Use success, failed, or aborted", w));
}

WordResult<std::string> take_mapping_file_path(WordSpan words) {
  if (words.empty()) return std::unexpected(std::string("missing mapping file path"));
  if (words[0] == "--file") {
    if (words.size() < 2) return std::unexpected(std::string("missing path after --file"));
    return words[1];
  }
  if (words[0].starts_with("--file=")) return words[0].substr(7);
  return words[0];
}

WordResult<nlohmann::json> read_json_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("Failed to read '{}': {}", path, std::strerror(errno)));
  std::stringstream s;
  s << in.rdbuf();
  try {
    return nlohmann::json::parse(s.str());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("Invalid JSON in '{}': {}", path, e.what()));
  }
}

nlohmann::json merge_json_objects(nlohmann::json base, const nlohmann::json& patch) {
  if (!base.is_object() || !patch.is_object()) return base;
  for (const auto& [k, v] : patch.items()) base[k] = v;
  return base;
}

}  // namespace zv::cli::commands::ble::session
