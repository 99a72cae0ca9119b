#include <zv/cli/grammar/device/gen2_third_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::joycon::third {

using namespace zv::cli::grammar_kit;

namespace {
Arg id() { return Arg::positional("id").required(true).help("Device ID, BLE address, or advertised local name"); }
Arg side() {
  return Arg::option("side")
      .possible_values({"auto", "left", "right"})
      .default_value("auto")
      .help("Controller side. auto uses the advertised name first and falls back to left");
}
}  // namespace

Command add_gen2_third_tree(Command c) {
  return std::move(c)
      .subcommand(grouped("Gen2ThirdListArgs",
                          sub("list", "Scan nearby BLE devices for third-party JoyCon2 clone candidates")
                              .arg(u64_opt("timeout", "8").short_name('t').help("Scan timeout in seconds"))))
      .subcommand(grouped("Gen2ThirdConnectArgs",
                          sub("connect", "Connect, discover GATT, subscribe input notifications, and run clone init")
                              .arg(id())
                              .arg(side())))
      .subcommand(grouped(
          "Gen2ThirdReadArgs",
          sub("read", "Connect and read decoded clone input notifications")
              .arg(id())
              .arg(side())
              .arg(Arg::option("count").short_name('n').integer(IntKind::u32).default_value("0").help(
                  "Stop after N decoded clone input notifications (0 = run until Ctrl-C or duration)"))
              .arg(Arg::option("format")
                       .short_name('f')
                       .possible_values({"text", "json"})
                       .default_value("text")
                       .help("Output format"))
              .arg(u64_opt("duration", "0").short_name('t').help("Stop after N seconds (0 = no duration limit)"))
              .arg(Arg::flag("raw").help("Include raw notification hex and GATT summary in the output stream"))));
}

std::expected<Gen2ThirdCommand, ReadError> read_gen2_third_tree(const ArgMatches& m) {
  Reader top{m};
  std::string_view n = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  Reader r{m.subcommand_matches()};
  Gen2ThirdCommand c;
  if (n == "list") c = Gen2ThirdListArgs{r.get<std::uint64_t>("timeout")};
  else if (n == "connect") c = Gen2ThirdConnectArgs{.id = r.get<std::string>("id"), .side = r.get<std::string>("side")};
  else if (n == "read")
    c = Gen2ThirdReadArgs{.id = r.get<std::string>("id"),
                          .side = r.get<std::string>("side"),
                          .count = r.get<std::uint32_t>("count"),
                          .format = r.get<std::string>("format"),
                          .duration = r.get<std::uint64_t>("duration"),
                          .raw = r.get<bool>("raw")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(n));
  return finish_with(r, std::move(c));
}

}  // namespace zv::cli::commands::joycon::third
