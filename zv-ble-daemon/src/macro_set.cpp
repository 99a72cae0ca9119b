#include "macro_set.hpp"

#include "options.hpp"

#include <zv/core/number.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::ble_daemon::methods::macro_set {
namespace {

using rpc::RpcError;


// An optional "+" and digits up to 65535.
std::optional<std::uint16_t> u16_text(std::string_view t) {
  if (t.starts_with('-')) return std::nullopt;
  auto v = core::parse_int<std::uint16_t>(t);
  return v ? std::optional<std::uint16_t>(*v) : std::nullopt;
}

}  // namespace

std::expected<MacroSetOptions, RpcError> parse_macro_set_options(const std::vector<std::string>& args) {
  MacroSetOptions o;
  std::optional<std::string> name, trigger;
  static constexpr std::string_view value_options[] = {"--trigger", "--target",  "--tap",       "--on",       "--tap-ms",
                                                       "--gap-ms",  "--hold-ms", "--deadzone", "--threshold"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<std::string> option, value;
    for (auto opt : value_options) {
      if (a == opt) {
        if (i + 1 >= args.size()) return fail("missing value after " + a);
        option = a, value = args[++i];
      } else if (a.size() > opt.size() && a.starts_with(opt) && a[opt.size()] == '=') {
        option = std::string(opt), value = a.substr(opt.size() + 1);
      }
      if (option) break;
    }
    if (option) {
      const std::string& v = *value;
      if (*option == "--trigger") trigger = v;
      else if (*option == "--target") o.target = v;
      else if (*option == "--tap") o.taps.push_back(v);
      else if (*option == "--on") o.activator = v;
      else if (*option == "--deadzone" || *option == "--threshold") {
        auto n = options::parse_u8_option(v, option->substr(2));
        if (!n) return std::unexpected(n.error());
        (*option == "--deadzone" ? o.deadzone : o.threshold) = *n;
      } else {
        auto n = u16_text(v);
        if (!n) return fail(*option + " must be an integer");
        (*option == "--tap-ms" ? o.tap_ms : *option == "--gap-ms" ? o.gap_ms : o.hold_ms) = *n;
      }
    } else if (a == "--dry-run") {
      o.dry_run = true;
    } else if (a == "--readback") {
      o.readback = true;
    } else if (a == "--passthrough") {
      o.passthrough = true;
    } else if (a.starts_with("--")) {
      return fail("unknown macro set option: " + a);
    } else if (!name) {
      name = a;
    } else {
      return fail("unexpected macro set argument: " + a);
    }
  }
  if (!name) return fail("usage: macro set <name> --trigger <native> --tap <native>");
  if (!trigger) return fail("macro set requires --trigger <native>");
  o.name = *name;
  o.trigger = *trigger;
  return o;
}

std::expected<om::OndrelMacroV1Config, RpcError> build_macro_set_config(const MacroSetOptions& options) {
  auto built = om::build_macro_config(options);
  if (!built) return fail(built.error());
  return std::move(*built);
}

std::expected<om::OndrelMacroV1Config, RpcError> merge_device_macro(const om::OndrelMacroV1Config& device,
                                                                    const om::OndrelMacroV1Config& added) {
  auto merged = om::merge_macro_configs(device, added);
  if (!merged) return fail("invalid merged Ondrel macro: " + merged.error());
  return std::move(*merged);
}

}  // namespace zv::ble_daemon::methods::macro_set
