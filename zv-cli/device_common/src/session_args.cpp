#include <zv/cli/device_common/session_args.hpp>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include <zv/cli/device_common/shared.hpp>

namespace zv::cli::commands::ble::session {
using jc2::parse_u16;
using jc2::parse_u8;

namespace {

bool any_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

template <class T>
ArgResult<void> store(std::optional<T>& field, ArgResult<T> value) {
  if (!value) return std::unexpected(value.error());
  field = *value;
  return {};
}

}  // namespace

ArgResult<SessionMacroSetArgs> parse_macro_set_args(Words words) {
  SessionMacroSetArgs a;
  bool have_name = false;
  bool have_trigger = false;
  const auto takes_value = [](std::string_view n) {
    return any_of(n, {"--trigger", "--tap", "--target", "--on", "--tap-ms", "--gap-ms", "--hold-ms", "--deadzone",
                      "--threshold"});
  };
  const auto apply = [&](std::string_view n, std::string_view v) -> ArgResult<void> {
    if (n == "--trigger") {
      a.trigger = v;
      have_trigger = true;
    } else if (n == "--tap") {
      a.tap.emplace_back(v);
    } else if (n == "--target") {
      a.target = v;
    } else if (n == "--on") {
      a.on = v;
    } else if (n == "--deadzone" || n == "--threshold") {
      return store(n == "--deadzone" ? a.deadzone : a.threshold, parse_u8(v));
    } else {
      auto ms = parse_u16(v);
      if (!ms) return std::unexpected(ms.error());
      (n == "--tap-ms" ? a.tap_ms : n == "--gap-ms" ? a.gap_ms : a.hold_ms) = *ms;
    }
    return {};
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "--passthrough") a.passthrough = true;
    else if (w == "--dry-run") a.dry_run = true;
    else if (w == "--readback") a.readback = true;
    else if (takes_value(w)) {
      if (i + 1 >= words.size()) {
        // A final --trigger forgets the trigger given before it.
        if (w == "--trigger") {
          have_trigger = false;
          a.trigger.clear();
          continue;
        }
        return std::unexpected(fmt::format("{} requires a value", w));
      }
      if (auto r = apply(w, words[++i]); !r) return std::unexpected(r.error());
    } else if (const auto eq = w.find('='); w.starts_with("--") && eq != std::string_view::npos &&
                                             takes_value(w.substr(0, eq))) {
      if (auto r = apply(w.substr(0, eq), w.substr(eq + 1)); !r) return std::unexpected(r.error());
    } else if (w.starts_with("--")) {
      return std::unexpected(fmt::format("unknown macro set option: {}", w));
    } else if (!have_name) {
      a.name = w;
      have_name = true;
    } else {
      return std::unexpected(fmt::format("unexpected macro set argument: {}", w));
    }
  }
  if (!have_name) return std::unexpected(std::string("usage: macro set <name> --trigger <native> --tap <native>"));
  if (!have_trigger) return std::unexpected(std::string("macro set requires --trigger <native>"));
  return a;
}

}  // namespace zv::cli::commands::ble::session
