#include <zv/cli/hid/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::hid {

using namespace zv::cli::grammar_detail;

Command add_hid_subcommands(Command cmd) {
  Command keyboard =
      sub("keyboard", "Send a keyboard key press")
          .group(ArgGroup("Keyboard").args({"key", "modifier", "duration_ms"}))
          .arg(Arg::option("key").required(true).help("Key name (e.g. W, Space, Enter, Escape)"))
          .arg(Arg::option("modifier").help("Modifier keys (e.g. Shift, Ctrl, Alt, Meta)"))
          .arg(Arg::option("duration_ms")
                   .integer(IntKind::u64)
                   .default_value("50")
                   .help("How long to hold the key (milliseconds)"));
  Command mouse =
      sub("mouse", "Send a mouse movement or click")
          .group(ArgGroup("Mouse").args({"dx", "dy", "button", "click", "wheel"}))
          .arg(Arg::option("dx").integer(IntKind::i16).default_value("0").help(
              "Horizontal delta (pixels, positive = right)"))
          .arg(Arg::option("dy").integer(IntKind::i16).default_value("0").help(
              "Vertical delta (pixels, positive = down)"))
          .arg(Arg::option("button").help("Mouse button: left, right, or middle"))
          .arg(Arg::flag("click").help("Perform a click (press + release)"))
          .arg(Arg::option("wheel").integer(IntKind::i8).help("Scroll wheel delta (positive = up)"));
  return std::move(cmd)
      .subcommand(sub("list-devices", "List available virtual HID devices"))
      .subcommand(requires_subcommand(sub("emit", "Send a keyboard or mouse event")
                                          .group(ArgGroup("Emit"))
                                          .subcommand(std::move(keyboard))
                                          .subcommand(std::move(mouse))))
      .subcommand(sub("replay", "Replay HID events from a recorded file")
                      .group(ArgGroup("Replay").arg("file"))
                      .arg(Arg::positional("file").required(true).help("Path to the HID event recording")));
}

Command build_hid_command(Command cmd) {
  return requires_subcommand(add_hid_subcommands(std::move(cmd).group(ArgGroup("HidArgs")))
                                 .about("Emit virtual HID events (keyboard, mouse) to the OS")
                                 .long_about(
                                     "Send keyboard and mouse events through the OS virtual HID layer.\n"
                                     "macOS: CGEventPost  |  Linux: uinput  |  Windows: SendInput\n"
                                     "\n"
                                     "Example: zentravoke hid emit keyboard --key W --duration-ms 100"));
}

Command build_hidden_hid_cli() { return build_hid_command(Command("hid").group(ArgGroup("HiddenHidCli"))); }

std::optional<std::int8_t> read_wheel_option(const zv::args::ArgMatches& mouse) {
  return mouse.get_one<std::int8_t>("wheel");
}

std::expected<HidArgs, zv::args::ReadError> read_hid_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const zv::args::ArgMatches& sm = m.subcommand_matches();
  if (name == "list-devices") return HidArgs{ListDevices{}};
  if (name == "replay") {
    zv::args::Reader r{sm};
    Replay rp{.file = r.get<std::string>("file")};
    return finish(r, HidArgs{std::move(rp)});
  }
  if (name != "emit") return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  zv::args::Reader mid{sm};
  std::string_view kind = mid.subcommand();
  if (mid.error()) return std::unexpected(*mid.error());
  zv::args::Reader r{sm.subcommand_matches()};
  HidEmitCommand c;
  if (kind == "keyboard") {
    c = Keyboard{.key = r.get<std::string>("key"),
                 .modifier = r.get<std::optional<std::string>>("modifier"),
                 .duration_ms = r.get<std::uint64_t>("duration_ms")};
  } else if (kind == "mouse") {
    c = Mouse{.dx = r.get<std::int16_t>("dx"),
              .dy = r.get<std::int16_t>("dy"),
              .button = r.get<std::optional<std::string>>("button"),
              .click = r.get<bool>("click"),
              .wheel = read_wheel_option(sm.subcommand_matches())};
  } else {
    return std::unexpected(zv::args::unrecognized_subcommand_error(kind));
  }
  return finish(r, HidArgs{Emit{std::move(c)}});
}

}  // namespace zv::cli::commands::hid
