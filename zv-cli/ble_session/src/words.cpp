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

}  // namespace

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
