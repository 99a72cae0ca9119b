// `hid`: emitting keyboard and mouse events is not part of this program. It checks what it can
// and says that nothing was done, with status 1 so that scripts notice.
#include <zv/cli/hid/family.hpp>

#include <fmt/format.h>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::hid {

namespace out = zv::cli::app::output;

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

int run_keyboard(const Keyboard& k, const zv::cli::app::Context& ctx) {
  if (!is_valid_key_name(k.key)) {
    out::print_error(
        fmt::format("unknown key name: '{}'. Use a-z, 0-9, return, space, tab, escape, up, down, left, right", k.key));
    return 1;
  }
  (void)parse_modifier_mask(k.modifier);
  ctx.out().print_yellow("Virtual HID keyboard not yet integrated on this platform.");
  return 1;
}

int run_mouse(const Mouse& m, const zv::cli::app::Context& ctx) {
  if (m.button) {
    const auto b = lower(*m.button);
    if (b != "left" && b != "right" && b != "middle") {
      out::print_error(fmt::format("unknown button: '{}'. Use left, right, middle", *m.button));
      return 1;
    }
  }
  ctx.out().print_yellow("Virtual HID mouse not yet integrated on this platform.");
  return 1;
}

namespace {

int run_list_devices(const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan("Virtual HID devices (keyboard + mouse only):");
  ctx.out().print_dim("  Windows: SendInput (no special permissions) \u2014 not yet integrated");
  return 1;
}

int run_replay(const Replay& replay, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan("Replaying HID events from: " + zv::core::escape_controls(replay.file));
  ctx.out().print_yellow("HID replay not yet integrated.");
  return 1;
}

zv::cli::app::Subcommands emit_subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "keyboard",
       .about = "Send a keyboard key press",
       .grammar = keyboard_arguments,
       .read = check_with<read_keyboard>,
       .run = run_with<read_keyboard, run_keyboard>},
      {.word = "mouse",
       .about = "Send a mouse movement or click",
       .grammar = mouse_arguments,
       .read = check_with<read_mouse>,
       .run = run_with<read_mouse, run_mouse>},
  };
  return rows;
}

}  // namespace

zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list-devices", .about = "List available virtual HID devices", .run = run_with<run_list_devices>},
      {.word = "emit", .about = "Send a keyboard or mouse event", .below = emit_subcommands},
      {.word = "replay",
       .about = "Replay HID events from a recorded file",
       .grammar = replay_arguments,
       .read = check_with<read_replay>,
       .run = run_with<read_replay, run_replay>},
  };
  return rows;
}

}  // namespace zv::cli::commands::hid
