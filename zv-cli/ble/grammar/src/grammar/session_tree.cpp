#include <zv/cli/ble/grammar/session_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ble {

using namespace zv::cli::app::grammar_kit;

// ---- session protocol ----------------------------------------------------------

namespace {
constexpr std::string_view protocol_words[] = {"auto", "latest", "dfu", "legacy"};
}

std::string_view name(SessionProtocol p) { return protocol_words[static_cast<std::size_t>(p)]; }

std::vector<std::string> protocol_possible_values() { return {std::begin(protocol_words), std::end(protocol_words)}; }

std::optional<SessionProtocol> parse_session_protocol(std::string_view word) {
  for (std::size_t i = 0; i < std::size(protocol_words); ++i)
    if (protocol_words[i] == word) return static_cast<SessionProtocol>(i);
  return std::nullopt;
}

Command handshake_arguments(Command own) {
  return grouped(
      "HandshakeArgs",
      std::move(own)
          .arg(target_pos())
          .arg(Arg::option("phone").help("Derive key from phone number (CN users)"))
          .arg(Arg::option("user_id").help("Derive key from an arbitrary user-id (Apple `sub` claim, etc.)"))
          .arg(Arg::flag("zero_key").help("Use 8 all-zero bytes as the session key (test mode)"))
          .arg(Arg::option("raw_hex").help("Use a raw 16-hex-char (8-byte) key directly"))
          .arg(Arg::flag("use_login").help("Derive from the phone number of the currently-logged-in CLI user"))
          .arg(Arg::option("device_type")
                   .help("Store the Ondrel USB device type before writing the session key")
                   .long_help("Store the Ondrel USB device type before writing the session key.\n\n"
                              "Supported values: kbm, nspro, xbox360. The type takes effect after the handshake "
                              "reboot, when the Ondrel re-enumerates USB."))
          .arg(Arg::flag("debug").help("Print every TX/RX BLE packet"))
          .arg(Arg::flag("session").help("After handshake, immediately enter interactive session mode"))
          .arg(Arg::option("session_log").help("Save the following BLE session output to a text log file"))
          .arg(Arg::option("batch").help("Run session commands from a file and exit (non-interactive)")));
}

Command session_arguments(Command own) {
  return grouped(
      "SessionArgs",
      std::move(own)
          .arg(device_id_opt())
          .arg(session_key_opt())
          .arg(Arg::option("batch").help("Run commands from a file then exit (non-interactive)"))
          .arg(Arg::option("session_log").help("Save BLE session input/output to a text log file"))
          .arg(Arg::flag("tui").help("Launch the opt-in full-screen TUI. Ignored for --batch, --json, non-TTY, and CI"))
          .arg(Arg::option("protocol")
                   .possible_values(protocol_possible_values())
                   .default_value("auto")
                   .help("Protocol generation to use. `auto` tries the latest account-binding protocol first, then "
                         "falls back to the legacy session-key protocol"))
          .arg(u64_opt("account_wait", "30").help("Seconds to wait for a latest-protocol Ondrel account session"))
          .arg(Arg::flag("new_ondrel").help("Search for a new latest-protocol Ondrel through the setup UUID"))
          .arg(Arg::flag("yes").short_name('y').help(
              "Confirm binding an unbound latest-protocol Ondrel without prompting"))
          .arg(Arg::flag("auto_handshake")
                   .help("If the Ondrel is advertising in Peripheral mode, immediately run handshake. Default is false "
                         "so DFU can be chosen before session-key handshake"))
          .arg(Arg::option("wait_connect")
                   .integer(IntKind::u64)
                   .help("Wait up to N seconds for Ondrel to subscribe to its HID characteristic before running "
                         "commands. 0 = don't wait. Default 30 s in batch mode (so scripts don't fire into the void), "
                         "0 s in interactive mode (the user can just watch the prompt)"))
          .arg(Arg::flag("voice_test_only")
                   .hidden(true)
                   .help("Internal harness mode for dry-run voice feed-file tests. Does not start BLE")));
}

std::expected<HandshakeArgs, ReadError> read_handshake(const ArgMatches& handshake) {
  Reader r{handshake};
  return finish_with(r, HandshakeArgs{.target = r.get<OptText>("target"),
                                      .phone = r.get<OptText>("phone"),
                                      .user_id = r.get<OptText>("user_id"),
                                      .zero_key = r.get<bool>("zero_key"),
                                      .raw_hex = r.get<OptText>("raw_hex"),
                                      .use_login = r.get<bool>("use_login"),
                                      .device_type = r.get<OptText>("device_type"),
                                      .debug = r.get<bool>("debug"),
                                      .session = r.get<bool>("session"),
                                      .session_log = r.get<OptText>("session_log"),
                                      .batch = r.get<OptText>("batch")});
}

std::expected<SessionArgs, ReadError> read_session(const ArgMatches& session) {
  Reader r{session};
  SessionArgs s{.device_id = r.get<OptText>("device_id"),
                .session_key = r.get<OptText>("session_key"),
                .batch = r.get<OptText>("batch"),
                .session_log = r.get<OptText>("session_log"),
                .tui = r.get<bool>("tui"),
                .protocol = SessionProtocol::auto_,
                .account_wait = r.get<std::uint64_t>("account_wait"),
                .new_ondrel = r.get<bool>("new_ondrel"),
                .yes = r.get<bool>("yes"),
                .auto_handshake = r.get<bool>("auto_handshake"),
                .wait_connect = r.get<std::optional<std::uint64_t>>("wait_connect"),
                .voice_test_only = r.get<bool>("voice_test_only")};
  std::string word = r.get<std::string>("protocol");
  // The parser has checked the word against the same list.
  if (auto p = parse_session_protocol(word)) s.protocol = *p;
  return finish_with(r, std::move(s));
}

}  // namespace zv::cli::commands::ble
