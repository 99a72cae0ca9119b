#pragma once

// The records of the 22 subcommands of `ondrel` (the adapter over USB), what each adds to its
// command and the readers that make its record of its matches.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/ondrel/grammar/ondrel_nested.hpp>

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
// What each word adds to the command named after it, and the reader of its record; the rows
// that put them together are in the `ondrel` family (ondrel/family).
zv::args::Command connect_arguments(zv::args::Command connect);
// `disconnect`, `info`, `firmware`, `status`, `capabilities` and `session-key`: the id alone.
zv::args::Command id_arguments(zv::args::Command own);
zv::args::Command health_arguments(zv::args::Command health);
zv::args::Command log_arguments(zv::args::Command log);
zv::args::Command capture_arguments(zv::args::Command capture);
zv::args::Command send_arguments(zv::args::Command send);
zv::args::Command reboot_arguments(zv::args::Command reboot);
zv::args::Command switch_arguments(zv::args::Command switch_);
zv::args::Command pair_arguments(zv::args::Command pair);
// `dfu-prepare` and `unpair`: the id and --yes.
zv::args::Command id_yes_arguments(zv::args::Command own);
zv::args::Command role_arguments(zv::args::Command role);
zv::args::Command dfu_arguments(zv::args::Command dfu);
zv::args::Command log_stream_arguments(zv::args::Command log_stream);
zv::args::Command jc2_arguments(zv::args::Command jc2);

std::expected<Connect, zv::args::ReadError> read_connect(const zv::args::ArgMatches& connect);
std::expected<Disconnect, zv::args::ReadError> read_disconnect(const zv::args::ArgMatches& disconnect);
std::expected<Info, zv::args::ReadError> read_info(const zv::args::ArgMatches& info);
std::expected<Health, zv::args::ReadError> read_health(const zv::args::ArgMatches& health);
std::expected<Log, zv::args::ReadError> read_log(const zv::args::ArgMatches& log);
std::expected<Firmware, zv::args::ReadError> read_firmware(const zv::args::ArgMatches& firmware);
std::expected<Capture, zv::args::ReadError> read_capture(const zv::args::ArgMatches& capture);
std::expected<Status, zv::args::ReadError> read_status(const zv::args::ArgMatches& status);
std::expected<Send, zv::args::ReadError> read_send(const zv::args::ArgMatches& send);
std::expected<Reboot, zv::args::ReadError> read_reboot(const zv::args::ArgMatches& reboot);
std::expected<Capabilities, zv::args::ReadError> read_capabilities(const zv::args::ArgMatches& capabilities);
std::expected<Switch, zv::args::ReadError> read_switch(const zv::args::ArgMatches& switch_);
std::expected<Pair, zv::args::ReadError> read_pair(const zv::args::ArgMatches& pair);
std::expected<SessionKey, zv::args::ReadError> read_session_key(const zv::args::ArgMatches& session_key);
std::expected<DfuPrepare, zv::args::ReadError> read_dfu_prepare(const zv::args::ArgMatches& dfu_prepare);
std::expected<Role, zv::args::ReadError> read_role(const zv::args::ArgMatches& role);
std::expected<Unpair, zv::args::ReadError> read_unpair(const zv::args::ArgMatches& unpair);
std::expected<Dfu, zv::args::ReadError> read_dfu(const zv::args::ArgMatches& dfu);
std::expected<LogStream, zv::args::ReadError> read_log_stream(const zv::args::ArgMatches& log_stream);
// `jc2` is read as one record: read_ondrel_jc2 (ondrel_nested.hpp). The words below `macro` are
// rows of their own, with their records in ondrel_nested.hpp.

}  // namespace zv::cli::commands::ondrel
