#include <zv/cli/joycon/grammar/device/gen2_third_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::joycon::third {

using namespace zv::cli::app::grammar_kit;

namespace {
Arg id() { return Arg::positional("id").required(true).help("Device ID, BLE address, or advertised local name"); }
Arg side() {
  return Arg::option("side")
      .possible_values({"auto", "left", "right"})
      .default_value("auto")
      .help("Controller side. auto uses the advertised name first and falls back to left");
}
}  // namespace

Command list_arguments(Command list) {
  return std::move(list).arg(u64_opt("timeout", "8").short_name('t').help("Scan timeout in seconds"));
}

std::expected<Gen2ThirdListArgs, ReadError> read_list(const ArgMatches& list) {
  Reader r{list};
  return finish(r, Gen2ThirdListArgs{r.get<std::uint64_t>("timeout")});
}

Command connect_arguments(Command connect) { return std::move(connect).arg(id()).arg(side()); }

std::expected<Gen2ThirdConnectArgs, ReadError> read_connect(const ArgMatches& connect) {
  Reader r{connect};
  return finish(r, Gen2ThirdConnectArgs{.id = r.get<std::string>("id"), .side = r.get<std::string>("side")});
}

Command read_arguments(Command read) {
  return std::move(read)
      .arg(id())
      .arg(side())
      .arg(Arg::option("count")
               .short_name('n')
               .integer(IntKind::u32)
               .default_value("0")
               .help("Stop after N decoded clone input notifications (0 = run until Ctrl-C or duration)"))
      .arg(Arg::option("format")
               .short_name('f')
               .possible_values({"text", "json"})
               .default_value("text")
               .help("Output format"))
      .arg(u64_opt("duration", "0").short_name('t').help("Stop after N seconds (0 = no duration limit)"))
      .arg(Arg::flag("raw").help("Include raw notification hex and GATT summary in the output stream"));
}

std::expected<Gen2ThirdReadArgs, ReadError> read_read(const ArgMatches& read) {
  Reader r{read};
  return finish(r, Gen2ThirdReadArgs{.id = r.get<std::string>("id"),
                                     .side = r.get<std::string>("side"),
                                     .count = r.get<std::uint32_t>("count"),
                                     .format = r.get<std::string>("format"),
                                     .duration = r.get<std::uint64_t>("duration"),
                                     .raw = r.get<bool>("raw")});
}

}  // namespace zv::cli::commands::joycon::third
