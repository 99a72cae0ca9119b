#include <zv/cli/ble_session/words.hpp>

#include <initializer_list>

#include <fmt/format.h>

#include <zv/cli/ble_session/reports.hpp>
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

}  // namespace zv::cli::commands::ble::session
