// `hid` and `mock`: development commands whose transports are not part of this program. They
// check what they can and say that nothing was done, with status 1 so that scripts notice.
#include <zv/cli/commands/hid_mock.hpp>

#include <fmt/format.h>

#include <zv/cli/output.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::hid {

namespace out = zv::cli::output;

namespace {

std::string lower(std::string_view s) { return core::to_ascii_lowercase(s); }

}  // namespace

std::uint8_t parse_modifier_mask(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::uint8_t mask = 0;
  std::string_view rest = *text;
  for (;;) {
    const auto plus = rest.find('+');
    const auto piece = lower(core::trim(rest.substr(0, plus)));
    if (piece == "ctrl" || piece == "control") mask |= 0x01;
    else if (piece == "shift") mask |= 0x02;
    else if (piece == "alt" || piece == "option") mask |= 0x04;
    else if (piece == "meta" || piece == "super" || piece == "cmd" || piece == "gui") mask |= 0x08;
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  return mask;
}

bool is_valid_key_name(std::string_view name) {
  const auto k = lower(name);
  if (k.size() == 1) return (k[0] >= 'a' && k[0] <= 'z') || (k[0] >= '0' && k[0] <= '9');
  static constexpr std::string_view names[] = {"up",    "down",   "left",  "right", "esc",    "escape",   "tab",
                                               "enter", "return", "space", "delete", "backspace"};
  for (auto n : names)
    if (k == n) return true;
  return false;
}

int run(const HidArgs& args) {
  if (std::holds_alternative<ListDevices>(args.command)) {
    out::print_cyan("Virtual HID devices (keyboard + mouse only):");
    out::print_dim("  Windows: SendInput (no special permissions) \u2014 not yet integrated");
    return 1;
  }
  if (const auto* replay = std::get_if<Replay>(&args.command)) {
    out::print_cyan("Replaying HID events from: " + replay->file);
    out::print_yellow("HID replay not yet integrated.");
    return 1;
  }
  const auto& emit = std::get<Emit>(args.command).command;
  if (const auto* k = std::get_if<Keyboard>(&emit)) {
    if (!is_valid_key_name(k->key)) {
      out::print_error(fmt::format(
          "unknown key name: '{}'. Use a-z, 0-9, return, space, tab, escape, up, down, left, right", k->key));
      return 1;
    }
    (void)parse_modifier_mask(k->modifier);
    out::print_yellow("Virtual HID keyboard not yet integrated on this platform.");
    return 1;
  }
  const auto& m = std::get<Mouse>(emit);
  if (m.button) {
    const auto b = lower(*m.button);
    if (b != "left" && b != "right" && b != "middle") {
      out::print_error(fmt::format("unknown button: '{}'. Use left, right, middle", *m.button));
      return 1;
    }
  }
  out::print_yellow("Virtual HID mouse not yet integrated on this platform.");
  return 1;
}

}  // namespace zv::cli::commands::hid

namespace zv::cli::commands::mock {

namespace out = zv::cli::output;

namespace {

struct Scenario {
  std::string_view name;
  std::string_view description;
};
constexpr Scenario scenarios[] = {
    {"fps-default", "Connect \u2192 KBM \u2192 WASD + click every 100ms"},
    {"racing", "Connect \u2192 NSPro \u2192 steering sweep"},
    {"rhythm", "Connect \u2192 KBM \u2192 beat-synced key sequence"},
    {"ota-smoke", "Connect \u2192 SMP upload dummy image \u2192 rollback"},
    {"latency-bench", "Connect \u2192 1 Hz BLETest \u2192 RTT statistics"},
};

void dim_if(const std::optional<std::string>& v, std::string_view prefix) {
  if (v) out::print_dim(std::string(prefix) + *v);
}

}  // namespace

int run(const MockArgs& args) {
  if (const auto* o = std::get_if<Ondrel>(&args.command)) {
    out::print_cyan("Starting Mock Ondrel Peripheral: name=" + o->ble_name);
    dim_if(o->device_type, "  device_type: ");
    if (o->from_file) out::print_dim(fmt::format("  data source: file({})", *o->from_file));
    else if (o->from_perception) out::print_dim(fmt::format("  data source: perception session({})", *o->from_perception));
    else out::print_dim("  data source: none (idle heartbeat)");
    dim_if(o->record, "  recording to: ");
    dim_if(o->fault_file, "  fault rules: ");
    out::print_yellow("BLE Peripheral backend not yet integrated.");
    out::print_dim("Mock Ondrel state machine and protocol types are ready (zv-mock, zv-protocol).");
    return 1;
  }
  if (const auto* a = std::get_if<App>(&args.command)) {
    out::print_cyan("Starting Mock App Central: target=" + a->target.value_or("(auto-scan)"));
    dim_if(a->scenario, "  scenario: ");
    if (a->from_file) out::print_dim(fmt::format("  data source: file({})", *a->from_file));
    dim_if(a->record, "  recording to: ");
    dim_if(a->fault_file, "  fault rules: ");
    out::print_cyan("Available built-in scenarios:");
    for (const auto& s : scenarios) out::print_dim(fmt::format("  {}: {}", s.name, s.description));
    out::print_yellow("BLE Central backend not yet integrated.");
    return 1;
  }
  if (const auto* r = std::get_if<Record>(&args.command)) {
    out::print_cyan(fmt::format("Recording session to: {} (format={})", r->output, r->format));
    out::print_yellow("Recorder requires an active transport session.");
    return 1;
  }
  const auto& r = std::get<Replay>(args.command);
  out::print_cyan(fmt::format("Replaying session: {} (speed={})", r.file, r.speed));
  if (r.assert_) out::print_dim("  assert mode: ON (byte-level diff on mismatch)");
  dim_if(r.fault_file, "  fault rules: ");
  out::print_yellow("Replayer not yet integrated.");
  return 1;
}

}  // namespace zv::cli::commands::mock
