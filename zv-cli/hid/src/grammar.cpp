#include <zv/cli/hid/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/hid/family.hpp>

namespace zv::cli::commands::hid {

using namespace zv::cli::app::grammar_kit;

Command build_hid_command(Command cmd) {
  return std::move(cmd)
      .about(std::string(hid_about))
      .long_about(
          "Send keyboard and mouse events through the OS virtual HID layer.\n"
          "macOS: CGEventPost  |  Linux: uinput  |  Windows: SendInput\n"
          "\n"
          "Example: zentravoke hid emit keyboard --key W --duration-ms 100");
}

Command build_hidden_hid_cli() {
  return zv::cli::app::command_of("hid", build_hid_command, subcommands).group(ArgGroup("HiddenHidCli"));
}

Command keyboard_arguments(Command keyboard) {
  return std::move(keyboard)
      .arg(Arg::option("key").required(true).help("Key name (e.g. W, Space, Enter, Escape)"))
      .arg(Arg::option("modifier").help("Modifier keys (e.g. Shift, Ctrl, Alt, Meta)"))
      .arg(Arg::option("duration_ms")
               .integer(IntKind::u64)
               .default_value("50")
               .help("How long to hold the key (milliseconds)"));
}

std::expected<Keyboard, ReadError> read_keyboard(const ArgMatches& keyboard) {
  Reader r{keyboard};
  return finish(r, Keyboard{.key = r.get<std::string>("key"),
                            .modifier = r.get<OptText>("modifier"),
                            .duration_ms = r.get<std::uint64_t>("duration_ms")});
}

Command mouse_arguments(Command mouse) {
  return std::move(mouse)
      .arg(Arg::option("dx")
               .integer(IntKind::i16)
               .default_value("0")
               .help("Horizontal delta (pixels, positive = right)"))
      .arg(Arg::option("dy").integer(IntKind::i16).default_value("0").help("Vertical delta (pixels, positive = down)"))
      .arg(Arg::option("button").help("Mouse button: left, right, or middle"))
      .arg(Arg::flag("click").help("Perform a click (press + release)"))
      .arg(Arg::option("wheel").integer(IntKind::i8).help("Scroll wheel delta (positive = up)"));
}

std::expected<Mouse, ReadError> read_mouse(const ArgMatches& mouse) {
  Reader r{mouse};
  return finish(r, Mouse{.dx = r.get<std::int16_t>("dx"),
                         .dy = r.get<std::int16_t>("dy"),
                         .button = r.get<OptText>("button"),
                         .click = r.get<bool>("click"),
                         .wheel = r.get<std::optional<std::int8_t>>("wheel")});
}

Command replay_arguments(Command replay) {
  return std::move(replay).arg(Arg::positional("file").required(true).help("Path to the HID event recording"));
}

std::expected<Replay, ReadError> read_replay(const ArgMatches& replay) {
  Reader r{replay};
  return finish(r, Replay{.file = r.get<std::string>("file")});
}

}  // namespace zv::cli::commands::hid
