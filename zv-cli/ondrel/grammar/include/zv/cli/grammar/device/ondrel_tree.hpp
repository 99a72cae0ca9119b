#pragma once

// The 22 subcommands of `ondrel` (the adapter over USB) and the records their
// lines become.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/device/ondrel_nested.hpp>

namespace zv::cli::commands::ondrel {

using OptText = std::optional<std::string>;

struct List {};
struct Connect {
  OptText serial;
  std::string transport = "usb";
};
struct Disconnect {
  OptText id;
};
struct Info {
  OptText id;
};
struct Health {
  OptText id;
  bool follow = false;
};
struct Log {
  OptText id;
  bool follow = false;
};
struct Firmware {
  OptText id;
};
struct Capture {
  OptText id;
  std::optional<std::uint8_t> interface;
  std::string format = "decoded";
  std::uint64_t count = 0;
  std::uint64_t timeout = 0;
};
struct Status {
  OptText id;
};
struct Send {
  OptText id;
  std::string signal_type;
  std::string data;
};
struct Reboot {
  OptText id;
  std::uint8_t delay = 0;
  bool yes = false;
};
struct Capabilities {
  OptText id;
};
struct Switch {
  OptText id;
  std::string device_type;
  bool yes = false;
};
struct Pair {
  OptText id;
  std::string session_key;
};
struct SessionKey {
  OptText id;
};
struct DfuPrepare {
  OptText id;
  bool yes = false;
};
struct Role {
  OptText id;
  std::string role;
};
struct Unpair {
  OptText id;
  bool yes = false;
};
struct Dfu {
  OptText id;
  std::string firmware;
  bool yes = false;
  bool list_only = false;
  std::size_t chunk_size = 64;
};
struct LogStream {
  OptText id;
  std::uint64_t timeout = 0;
  std::vector<std::string> grep;
  bool probe = false;
};
struct Macro {
  OndrelMacroCommand command;
};
struct Jc2 {
  OndrelJc2Command command;
};

using OndrelCommand =
    std::variant<List, Connect, Disconnect, Info, Health, Log, Firmware, Capture, Status, Send, Reboot, Capabilities,
                 Switch, Pair, SessionKey, DfuPrepare, Role, Unpair, Dfu, LogStream, Macro, Jc2>;

// Appends the 22 subcommands, in help order, to the command named `ondrel`.
zv::args::Command add_ondrel_subcommands(zv::args::Command ondrel);
std::expected<OndrelCommand, zv::args::ReadError> read_ondrel_command(const zv::args::ArgMatches& ondrel);

}  // namespace zv::cli::commands::ondrel
