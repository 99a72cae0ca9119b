#pragma once

// `ble handshake` and `ble session`: their options and the records their lines become.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ble {

using OptText = std::optional<std::string>;

struct HandshakeArgs {
  OptText target;
  OptText phone;
  OptText user_id;
  bool zero_key = false;
  OptText raw_hex;
  bool use_login = false;
  OptText device_type;
  bool debug = false;
  bool session = false;
  OptText session_log;
  OptText batch;
};

enum class SessionProtocol : std::uint8_t { auto_, latest, dfu, legacy };
// The command-line word of each value, in declaration order.
std::string_view name(SessionProtocol p);
// The words of every value, in declaration order.
std::vector<std::string> protocol_possible_values();
// The value named exactly by `word`, else nothing.
std::optional<SessionProtocol> parse_session_protocol(std::string_view word);

struct SessionArgs {
  OptText device_id;
  OptText session_key;
  OptText batch;
  OptText session_log;
  bool tui = false;
  SessionProtocol protocol = SessionProtocol::auto_;
  std::uint64_t account_wait = 30;
  bool new_ondrel = false;
  bool yes = false;
  bool auto_handshake = false;
  std::optional<std::uint64_t> wait_connect;
  bool voice_test_only = false;
};

// The commands `handshake` and `session`, and their records from the matches of the chosen one.
zv::args::Command handshake_arguments(zv::args::Command handshake);
std::expected<HandshakeArgs, zv::args::ReadError> read_handshake(const zv::args::ArgMatches& handshake);
zv::args::Command session_arguments(zv::args::Command session);
std::expected<SessionArgs, zv::args::ReadError> read_session(const zv::args::ArgMatches& session);

}  // namespace zv::cli::commands::ble
