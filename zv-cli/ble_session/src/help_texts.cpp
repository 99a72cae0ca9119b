#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/cli/ble_session/info_queries.hpp>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/voice/session.hpp>

#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

// The help after the INFO queries' lines, which come first, up to the short list of the `jc2`
// control words.
constexpr std::string_view help_after_queries =
    "  diag flash [limit] [start]    Replay stored ERROR/FATAL diagnostic events\n"
    "  diag ram [limit] [start]      Replay recent RAM-ring diagnostic events\n"
    "  diag fatal                      Replay the last stored FATAL diagnostic event\n"
    "  diag text <seq> [limit=4|all] [start]\n"
    "                                Replay ERROR/FATAL text snapshot for event seq\n"
    "  messages                      List all Controller App <-> Ondrel message types\n"
    "  ble-commands                  List all BLE session commands and examples\n"
    "  info <type> [hex] [wait-ms]   Send INFO_TX request/packet, wait for ACK if known\n"
    "  ack [type] [hex]              Send an ACK packet; default: reboot-ack 00\n"
    "  recv [wait-ms]                Wait for one Ondrel INFO_RX request/ack/event\n"
    "  text <string>                 Type a string (kbm)\n"
    "  key <keys> [mods]             Send key(s) e.g. `key a ctrl,shift` (kbm)\n"
    "  mouse move <dx> <dy>          Move mouse (kbm)\n"
    "  mouse click [left|right|middle]\n"
    "  mouse scroll <n>              Scroll wheel (kbm)\n"
    "  nspro <btn|dpad:dir> [hold-ms] Press NSPro button or dpad (nspro mode)\n"
    "  nspro stick|rstick <x> <y> [hold-ms]\n"
    "                                  Buttons: Y,B,A,X,L,R,ZL,ZR,Minus,Plus,LS,RS,Home,Capture\n"
    "                                  Dpad: nspro dpad:up/down/left/right/upleft/upright/...\n"
    "  xbox <btn>                    Press Xbox button (xbox360 mode)\n"
    "  xbox stick <lx> <ly> [hold-ms]\n"
    "                                  Buttons: A,B,X,Y,LB,RB,LS,RS,Start,Back,Guide,\n"
    "                                           DPadUp,DPadDown,DPadLeft,DPadRight\n"
    "  reboot [ondrel|dfu]           Reboot Ondrel, or switch to DFU with approved reboot\n"
    "  switch dfu                    Persist DFU Peripheral mode, then approve reboot\n"
    "  mode [status|get|kbm|nspro|xbox360]\n"
    "                                Query or switch device mode (switch reboots)\n"
    "  jc2 <subcmd>                  JoyCon2 control over BLE\n";
constexpr std::string_view help_jc2_list_indent = "                                  ";
// Between the short list of the control words and that of the scan's words.
constexpr std::string_view help_between_jc2_lists =
    "                                  family prints original_path / third_party parser family\n"
    "                                  monitor [--print|--json] (alias: show)\n";
constexpr std::string_view help_after_jc2_lists =
    "                                  disconnect <left|right>\n"
    "                                  mapping [print|get|show] / mapping bind|vector|set|import|export|reset\n"
    "                                  button <source> <target>, enable|disable <source>, imu-priority <value>\n"
    "                                  read-mapping / write-mapping <path> / set-mapping --field k=v (legacy v0.06)\n"
    "  macro [get|print|list]        Ondrel-level macro config over BLE\n"
    "  macro set <name> --target <kbm|nspro|xbox360> --trigger <native> --tap <native>... [--readback|--dry-run]\n"
    "  macro import|apply --file <path> [--readback|--dry-run]\n"
    "  macro export|diff|validate --file <path>\n"
    "  macro reset [--readback]\n"
    "  voice on/off/status           Manage voice gamepad mode (daemon session)\n"
    "  voice sources                 List audio input devices\n"
    "  voice keywords|mappings       Show voice phrase and macro mappings\n"
    "  voice phrase add|remove ...   Edit profile keywords\n"
    "  voice bind <command-id>       Create or update a voice mapping\n"
    "  voice test <keyword>          Resolve keyword without sending HID\n"
    "  voice feed-file <audio> --profile <file> (--expected <kw>|--ground-truth <kw> --recognizer external:<cmd>) "
    "[--dry-run|--json]\n"
    "                                Stream an audio file as microphone-like chunks\n"
    "  wait <seconds>                Pause\n"
    "  wait ready [kbm|nspro|xbox360]\n"
    "                                Wait for INFO_TX and active HID subscription\n"
    "  quit / exit / Ctrl+D\n";

constexpr std::string_view surface_before_queries =
    "BLE session command surface:\n"
    "  Protocol inspection:\n"
    "    messages\n"
    "      List every known Controller App <-> Ondrel INFO message type.\n"
    "    ble-commands\n"
    "      Print this command list.\n"
    "    recv [wait-ms]\n"
    "      Wait for one Ondrel INFO_RX frame and decode it.\n"
    "\n"
    "  INFO-channel sends:\n"
    "    info <name|0xNN> [payload-hex] [wait-ms]\n"
    "      Send a raw/named INFO_TX packet. If the message has a known ACK, wait for it.\n"
    "      Examples:\n"
    "        info dfu-req\n"
    "        info device-type-write-req 02\n"
    "        info jc2-control-req 02\n"
    "        info 0x20 <45-byte-mapping-hex> 10000  # deprecated raw diagnostic\n"
    "    ack [name|0xNN] [payload-hex]\n"
    "      Send an ACK packet. REBOOT_ACK is normally automatic.\n"
    "      Example: ack reboot-ack 00\n"
    "\n"
    "  High-level BLE commands:\n";
// The surface after the INFO queries' words, up to the short list of the `jc2` words.
constexpr std::string_view surface_after_queries =
    "    diag flash [limit] [start]       # replay stored ERROR/FATAL diagnostic events\n"
    "    diag ram [limit] [start]         # replay recent RAM-ring diagnostic events\n"
    "    diag fatal                         # replay last stored FATAL diagnostic event\n"
    "    diag text <seq> [limit=4|all] [start]\n"
    "                                          # replay ERROR/FATAL text snapshot\n"
    "    reboot ondrel\n"
    "    switch dfu | reboot dfu              # persist DFU mode, then approve reboot\n"
    "    zentravoke ble session --protocol dfu --device-id <id>\n"
    "                                      # connect to DFU Peripheral control session\n"
    "    mode [status|get|kbm|nspro|xbox360]\n"
    "    wait ready [kbm|nspro|xbox360]\n";
// The surface after the short list of the `jc2` words.
constexpr std::string_view surface_after_jc2_list =
    "    jc2 family                       # query left/right original_path vs third_party family\n"
    "    jc2 monitor [--print|--json]  (alias: jc2 show)\n"
    "    jc2 disconnect <left|right>\n"
    "    jc2 imu <on|off> [--left|--right|--both]\n"
    "    jc2 rumble [short|long|stop] [--side left|right|both]\n"
    "    jc2 mapping\n"
    "    jc2 mapping set --imu-priority right --left-imu on --right-imu on --readback\n"
    "    jc2 mapping set --imu-punch-sensitivity 8 --readback\n"
    "    jc2 mapping set --imu-mouse-sensitivity 7 --readback\n"
    "    jc2 mapping set --punch-combo-window-level 4 --readback\n"
    "    jc2 mapping bind --target nspro --source right.a --to button:b --readback\n"
    "                                  jc2 mapping vector --source left.stick.right --up 8 --readback\n"
    "                                  jc2 mapping vector --source left.dpad.up --up 6 --right 6 --readback\n"
    "    jc2 mapping import --file jc2-map.json --readback\n"
    "    jc2 mapping export --file jc2-map.json\n"
    "    jc2 mapping reset --readback\n"
    "    jc2 button a space\n"
    "    jc2 button zl mouse.right\n"
    "    jc2 button a nspro.b\n"
    "    jc2 button zl xbox.lt\n"
    "    jc2 enable button a | jc2 disable right-imu | jc2 imu-priority left\n"
    "    jc2 read-mapping                 # legacy v0.06\n"
    "    jc2 write-mapping <path>          # legacy v0.06\n"
    "    jc2 set-mapping --field k=v       # legacy v0.06\n"
    "    macro\n"
    "    macro list\n"
    "    macro set jump --trigger key.space --tap key.space --readback\n"
    "    macro set ns-combo --target nspro --trigger jc2.right.a --tap nspro.button:a --tap nspro.button:b\n"
    "    macro set xbox-combo --target xbox360 --trigger xbox.trigger:rt --threshold 180 --tap xbox.button:y\n"
    "    macro set fire --trigger mouse.left --tap key.f --dry-run\n"
    "    macro import --file ondrel-macro.json --readback\n"
    "    macro export --file ondrel-macro.json\n"
    "    macro reset --readback\n"
    "    voice on [--profile zelda.json]\n"
    "    voice off | voice status | voice reload\n"
    "    voice sources | voice source use default\n"
    "    voice keywords | voice mappings | voice show <command-id>\n"
    "    voice phrase add roll \"翻滚\" | voice phrase remove roll \"翻滚\"\n"
    "    voice bind roll | voice record roll | voice test \"翻滚\"\n"
    "    voice feed-file roll_zh.mp3 --profile voice.json --expected \"翻滚\" --dry-run --json\n"
    "    voice feed-file roll_zh.mp3 --profile voice.json --ground-truth \"翻滚\" --recognizer \"external:python3 "
    "recognizer.py\" --dry-run --json\n"
    "    text <string>\n"
    "    key <keys> [mods]\n"
    "    mouse move <dx> <dy> | mouse click [left|right|middle] | mouse scroll <n>\n"
    "    nspro <button|dpad:direction> [hold-ms]\n"
    "    nspro stick|rstick <x> <y> [hold-ms]\n"
    "    xbox <button>\n"
    "    xbox stick <lx> <ly> [hold-ms]\n"
    "\n"
    "  Automatic controller-app behavior:\n"
    "    When Ondrel writes REBOOT_REQ (0x05) to INFO_RX, session sends REBOOT_ACK\n"
    "    (0x85 01 00) automatically through the BLE peripheral backend.\n";

// The INFO queries' lines and the short lists of `jc2` words from their rows (the first line of
// the help has no indent).
std::string build_session_help() {
  std::string text;
  for (const auto& row : info_query_rows) text += fmt::format("  {}\n", row.help);
  return fmt::format("{}{}{}{}\n{}{}{}\n{}", text.substr(2), help_after_queries, help_jc2_list_indent,
                     jc2_short_list(" / ", Jc2ShortList::control), help_between_jc2_lists, help_jc2_list_indent,
                     jc2_short_list(" / ", Jc2ShortList::scan), help_after_jc2_lists);
}

std::string build_command_surface() {
  std::string text(surface_before_queries);
  for (const auto& row : info_query_rows) text += fmt::format("    {}\n", row.word);
  return fmt::format("{}{}    jc2 {}\n{}", text, surface_after_queries, jc2_short_list(" | "), surface_after_jc2_list);
}

}  // namespace

std::string_view session_help_text() {
  static const std::string text = build_session_help();
  return text;
}
// The voice commands describe themselves; the session shows their text.
std::string_view voice_help_text() { return zv::voice::session::voice_help_text(); }

void print_session_commands() {
  static const std::string surface = build_command_surface();
  std::string_view text = surface;
  text.remove_suffix(1);
  app::output::write_line_stdout(text);
  print_info_messages(true);
}

std::optional<LineOutcome> run_common_line(std::string_view cmd) {
  if (cmd == "help" || cmd == "?") {
    std::string_view text = session_help_text();
    text.remove_suffix(1);
    app::output::write_line_stdout(text);
    return Continue{};
  }
  if (cmd == "commands" || cmd == "ble-commands") {
    print_session_commands();
    return Continue{};
  }
  if (cmd == "messages" || cmd == "msgs" || cmd == "protocol") {
    print_info_messages(false);
    return Continue{};
  }
  if (cmd == "quit" || cmd == "exit") return Quit{};
  return std::nullopt;
}

}  // namespace zv::cli::commands::ble::session
