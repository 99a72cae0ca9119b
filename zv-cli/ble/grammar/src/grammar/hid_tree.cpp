#include <zv/cli/ble/grammar/hid_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ble {

using namespace zv::cli::app::grammar_kit;

namespace {

constexpr const char* hid_wait_help = "Seconds to wait for Ondrel to subscribe before sending";
constexpr const char* hid_hold_help = "Hold duration in ms before sending release report";

Arg hid_i16(std::string id) { return Arg::option(std::move(id)).integer(IntKind::i16); }
Arg hid_u8(std::string id, std::string def) {
  return Arg::option(std::move(id)).integer(IntKind::u8).default_value(std::move(def));
}

}  // namespace

Command hid_kbm_arguments(Command own) {
  return grouped("HidKbmArgs", std::move(own)
                                   .arg(device_id_opt())
                                   .arg(session_key_opt())
                                   .arg(Arg::option("key"))
                                   .arg(Arg::option("modifiers").long_name("mod"))
                                   .arg(Arg::option("text"))
                                   .arg(Arg::option("mouse_button"))
                                   .arg(hid_i16("mouse_dx"))
                                   .arg(hid_i16("mouse_dy"))
                                   .arg(hid_i16("mouse_scroll"))
                                   .arg(u64_opt("hold", "50"))
                                   .arg(u64_opt("interval", "50"))
                                   .arg(u64_opt("wait", "30")));
}

std::expected<HidKbmArgs, ReadError> read_hid_kbm(const ArgMatches& kbm) {
  using I16 = std::optional<std::int16_t>;
  Reader r{kbm};
  return finish_with(r, HidKbmArgs{.device_id = r.get<OptText>("device_id"),
                                   .session_key = r.get<OptText>("session_key"),
                                   .key = r.get<OptText>("key"),
                                   .modifiers = r.get<OptText>("modifiers"),
                                   .text = r.get<OptText>("text"),
                                   .mouse_button = r.get<OptText>("mouse_button"),
                                   .mouse_dx = r.get<I16>("mouse_dx"),
                                   .mouse_dy = r.get<I16>("mouse_dy"),
                                   .mouse_scroll = r.get<I16>("mouse_scroll"),
                                   .hold = r.get<std::uint64_t>("hold"),
                                   .interval = r.get<std::uint64_t>("interval"),
                                   .wait = r.get<std::uint64_t>("wait")});
}

Command hid_nspro_arguments(Command own) {
  return grouped("HidNsProArgs",
                 std::move(own)
                     .arg(device_id_opt())
                     .arg(session_key_opt())
                     .arg(Arg::option("button").help(
                         "Button(s) to press (comma-separated): Y,X,B,A,R,ZR,Minus,Plus,LS,RS,Home,Capture,L,ZL"))
                     .arg(Arg::option("dpad").default_value("none").help(
                         "D-pad direction: none,up,upright,right,downright,down,downleft,left,upleft"))
                     .arg(hid_u8("lx", "128").help("Left stick X (0=left, 128=center, 255=right)"))
                     .arg(hid_u8("ly", "128").help("Left stick Y (0=up, 128=center, 255=down)"))
                     .arg(hid_u8("rx", "128").help("Right stick X (0=left, 128=center, 255=right)"))
                     .arg(hid_u8("ry", "128").help("Right stick Y (0=up, 128=center, 255=down)"))
                     .arg(u64_opt("hold", "100").help(hid_hold_help))
                     .arg(u64_opt("wait", "30").help(hid_wait_help)));
}

std::expected<HidNsProArgs, ReadError> read_hid_nspro(const ArgMatches& nspro) {
  Reader r{nspro};
  return finish_with(r, HidNsProArgs{.device_id = r.get<OptText>("device_id"),
                                     .session_key = r.get<OptText>("session_key"),
                                     .button = r.get<OptText>("button"),
                                     .dpad = r.get<std::string>("dpad"),
                                     .lx = r.get<std::uint8_t>("lx"),
                                     .ly = r.get<std::uint8_t>("ly"),
                                     .rx = r.get<std::uint8_t>("rx"),
                                     .ry = r.get<std::uint8_t>("ry"),
                                     .hold = r.get<std::uint64_t>("hold"),
                                     .wait = r.get<std::uint64_t>("wait")});
}

Command hid_xbox_arguments(Command own) {
  return grouped(
      "HidXboxArgs",
      std::move(own)
          .arg(device_id_opt())
          .arg(session_key_opt())
          .arg(Arg::option("button").help("Button(s) to press (comma-separated): "
                                          "A,B,X,Y,LB,RB,LS,RS,Start,Back,Guide,DPadUp,DPadDown,DPadLeft,DPadRight"))
          .arg(hid_u8("lt", "0").help("Left trigger (0-255)"))
          .arg(hid_u8("rt", "0").help("Right trigger (0-255)"))
          .arg(hid_i16("lx").default_value("0").help("Left stick X (-32768..32767, 0=center)"))
          .arg(hid_i16("ly").default_value("0").help("Left stick Y (-32768..32767, 0=center)"))
          .arg(hid_i16("rx").default_value("0").help("Right stick X (-32768..32767, 0=center)"))
          .arg(hid_i16("ry").default_value("0").help("Right stick Y (-32768..32767, 0=center)"))
          .arg(u64_opt("hold", "100").help(hid_hold_help))
          .arg(u64_opt("wait", "30").help(hid_wait_help)));
}

std::expected<HidXboxArgs, ReadError> read_hid_xbox(const ArgMatches& xbox) {
  Reader r{xbox};
  return finish_with(r, HidXboxArgs{.device_id = r.get<OptText>("device_id"),
                                    .session_key = r.get<OptText>("session_key"),
                                    .button = r.get<OptText>("button"),
                                    .lt = r.get<std::uint8_t>("lt"),
                                    .rt = r.get<std::uint8_t>("rt"),
                                    .lx = r.get<std::int16_t>("lx"),
                                    .ly = r.get<std::int16_t>("ly"),
                                    .rx = r.get<std::int16_t>("rx"),
                                    .ry = r.get<std::int16_t>("ry"),
                                    .hold = r.get<std::uint64_t>("hold"),
                                    .wait = r.get<std::uint64_t>("wait")});
}

Command hid_raw_arguments(Command own) {
  return grouped(
      "HidRawArgs",
      std::move(own)
          .arg(device_id_opt())
          .arg(Arg::option("mode").required(true).help("Target characteristic: kbm | nspro | xbox360"))
          .arg(Arg::option("hex").required(true).help("Hex string (e.g. `0x000000000004000000000000`)"))
          .arg(Arg::option("repeat").integer(IntKind::u32).default_value("1"))
          .arg(u64_opt("interval", "20"))
          .arg(u64_opt("wait", "30"))
          .arg(Arg::flag("auto_release")
                   .help("After the final report, send a matching zero-filled release report. Use with KBM reports "
                         "to stop host-side HID auto-repeat when the original report asserts a key. No-op when the "
                         "original hex is already all zeros")));
}

std::expected<HidRawArgs, ReadError> read_hid_raw(const ArgMatches& raw) {
  Reader r{raw};
  return finish_with(r, HidRawArgs{.device_id = r.get<OptText>("device_id"),
                                   .mode = r.get<std::string>("mode"),
                                   .hex = r.get<std::string>("hex"),
                                   .repeat = r.get<std::uint32_t>("repeat"),
                                   .interval = r.get<std::uint64_t>("interval"),
                                   .wait = r.get<std::uint64_t>("wait"),
                                   .auto_release = r.get<bool>("auto_release")});
}

}  // namespace zv::cli::commands::ble
