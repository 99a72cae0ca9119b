#include <zv/cli/grammar/joycon.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::joycon {

using namespace zv::cli::grammar_detail;
using zv::args::ArgMatches;
using zv::args::Reader;
using zv::args::ReadError;

namespace {

Arg gen2_id() {
  return Arg::positional("id").required(true).help("Device ID, BLE address, or advertised local name");
}
Arg gen2_duration() {
  return Arg::option("duration")
      .short_name('t')
      .integer(IntKind::u64)
      .default_value("0")
      .help("Stop after N seconds (0 = no duration limit)");
}

std::expected<Gen1Args, ReadError> read_gen1(const ArgMatches& m) {
  Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  if (name == "list") return Gen1Args{Gen1List{}};
  if (name != "read") return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  Reader r{m.subcommand_matches()};
  JoyconReadArgs a{.device = r.get<std::optional<std::string>>("device"),
                   .mode = r.get<std::string>("mode"),
                   .count = r.get<std::uint32_t>("count")};
  return finish(r, Gen1Args{std::move(a)});
}

std::expected<Gen2Args, ReadError> read_gen2(const ArgMatches& m) {
  Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  Reader r{m.subcommand_matches()};
  Gen2Command c;
  if (name == "list") {
    c = Gen2List{};
  } else if (name == "pair") {
    c = Pair{};
  } else if (name == "connect") {
    c = Connect{.id = r.get<std::string>("id")};
  } else if (name == "disconnect") {
    c = Disconnect{.id = r.get<std::string>("id")};
  } else if (name == "read") {
    c = Gen2ReadArgs{.id = r.get<std::string>("id"),
                     .count = r.get<std::uint32_t>("count"),
                     .format = r.get<std::string>("format"),
                     .duration = r.get<std::uint64_t>("duration")};
  } else if (name == "record") {
    c = Gen2RecordArgs{.id = r.get<std::string>("id"),
                       .output = r.get<std::string>("output"),
                       .count = r.get<std::uint32_t>("count"),
                       .duration = r.get<std::uint64_t>("duration"),
                       .overwrite = r.get<bool>("overwrite")};
  } else {
    return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  }
  return finish(r, Gen2Args{std::move(c)});
}

}  // namespace

Command add_gen2_subcommands(Command cmd) {
  return std::move(cmd)
      .subcommand(sub("list", "Scan for discoverable Gen 2 Joy-Con devices"))
      .subcommand(sub("pair", "Enter pairing mode (hold SYNC button on Joy-Con)"))
      .subcommand(sub("connect", "Connect to a paired Gen 2 Joy-Con")
                      .group(ArgGroup("Connect").arg("id"))
                      .arg(Arg::positional("id").required(true).help("Device ID or BLE address")))
      .subcommand(sub("disconnect", "Disconnect a Gen 2 Joy-Con")
                      .group(ArgGroup("Disconnect").arg("id"))
                      .arg(Arg::positional("id").required(true).help("Device ID or BLE address")))
      .subcommand(sub("read", "Connect and read decoded Gen 2 BLE input notifications")
                      .group(ArgGroup("Gen2ReadArgs").args({"id", "count", "format", "duration"}))
                      .arg(gen2_id())
                      .arg(Arg::option("count")
                               .short_name('n')
                               .integer(IntKind::u32)
                               .default_value("0")
                               .help("Stop after N valid 62-byte notifications (0 = run until Ctrl-C or duration)"))
                      .arg(Arg::option("format")
                               .short_name('f')
                               .possible_values({"text", "json"})
                               .default_value("text")
                               .help("Output format"))
                      .arg(gen2_duration()))
      .subcommand(sub("record", "Record all Gen 2 BLE notifications to a local NDJSON file")
                      .group(ArgGroup("Gen2RecordArgs").args({"id", "output", "count", "duration", "overwrite"}))
                      .arg(gen2_id())
                      .arg(Arg::option("output").short_name('o').path().required(true).help(
                          "NDJSON output file. Parent directories are created automatically"))
                      .arg(Arg::option("count")
                               .short_name('n')
                               .integer(IntKind::u32)
                               .default_value("0")
                               .help("Stop after N raw notifications (0 = run until Ctrl-C or duration)"))
                      .arg(gen2_duration())
                      .arg(Arg::flag("overwrite").help("Replace an existing output file")));
}

Command build_joycon_command(Command cmd) {
  Command gen1 = requires_subcommand(
      sub("gen1", "Gen 1 Joy-Con via macOS L2CAP or Windows WinRT HID")
          .group(ArgGroup("Gen1Args"))
          .subcommand(sub("list", "List paired Gen 1 Joy-Con devices visible to the system"))
          .subcommand(
              sub("read",
                  "Read raw input reports from a connected Gen 1 Joy-Con. Uses the platform backend and prints "
                  "decoded buttons/sticks/IMU. Press Ctrl-C to stop")
                  .group(ArgGroup("JoyconReadArgs").args({"device", "mode", "count"}))
                  .arg(Arg::option("device").short_name('d').help(
                      "Bluetooth address (e.g. 98-b6-e9-9b-ed-d0). Defaults to first connected"))
                  .arg(Arg::option("mode")
                           .short_name('m')
                           .possible_values({"simple", "full"})
                           .default_value("simple")
                           .help("simple \xE2\x80\x94 0x3F: buttons + sticks (13 B, ~60 Hz) full   \xE2\x80\x94 0x30: "
                                 "buttons + sticks + IMU accel/gyro (49 B, ~60 Hz)"))
                  .arg(Arg::option("count")
                           .short_name('n')
                           .integer(IntKind::u32)
                           .default_value("0")
                           .help("Stop after N reports (0 = run until Ctrl-C)"))));
  Command gen2 = requires_subcommand(add_gen2_subcommands(Command("gen2").group(ArgGroup("Gen2Args")))
                                         .about("Gen 2 Joy-Con via BLE (manufacturer ID 1363)"));
  Command gen2_third =
      requires_subcommand(add_gen2_third_subcommands(Command("gen2-3rd").group(ArgGroup("Gen2ThirdArgs")))
                              .about("Third-party JoyCon2-compatible clones via BLE"));
  return requires_subcommand(std::move(cmd)
                                 .group(ArgGroup("JoyconArgs"))
                                 .subcommand(std::move(gen1))
                                 .subcommand(std::move(gen2))
                                 .subcommand(std::move(gen2_third)));
}

std::expected<JoyconArgs, ReadError> parse_joycon_command(const ArgMatches& m) {
  Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const ArgMatches& sm = m.subcommand_matches();
  if (name == "gen1") {
    auto g = read_gen1(sm);
    if (!g) return std::unexpected(g.error());
    return JoyconArgs{std::move(*g)};
  }
  if (name == "gen2") {
    auto g = read_gen2(sm);
    if (!g) return std::unexpected(g.error());
    return JoyconArgs{std::move(*g)};
  }
  if (name == "gen2-3rd") {
    auto g = parse_gen2_third_command(sm);
    if (!g) return std::unexpected(g.error());
    return JoyconArgs{std::move(*g)};
  }
  return std::unexpected(zv::args::unrecognized_subcommand_error(name));
}

}  // namespace zv::cli::commands::joycon
