#include <zv/cli/joycon/grammar/joycon.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::joycon {

using namespace zv::cli::app::grammar_kit;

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

}  // namespace

Command gen1_read_arguments(Command read) {
  return std::move(read)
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
               .help("Stop after N reports (0 = run until Ctrl-C)"));
}

std::expected<JoyconReadArgs, ReadError> read_gen1_read(const ArgMatches& read) {
  Reader r{read};
  return finish(r, JoyconReadArgs{.device = r.get<OptText>("device"),
                                  .mode = r.get<std::string>("mode"),
                                  .count = r.get<std::uint32_t>("count")});
}

Command gen2_target_argument(Command c) {
  return std::move(c).arg(Arg::positional("id").required(true).help("Device ID or BLE address"));
}

std::expected<Gen2Target, ReadError> read_gen2_target(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Gen2Target{.id = r.get<std::string>("id")});
}

Command gen2_read_arguments(Command read) {
  return std::move(read)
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
      .arg(gen2_duration());
}

std::expected<Gen2ReadArgs, ReadError> read_gen2_read(const ArgMatches& read) {
  Reader r{read};
  return finish(r, Gen2ReadArgs{.id = r.get<std::string>("id"),
                                .count = r.get<std::uint32_t>("count"),
                                .format = r.get<std::string>("format"),
                                .duration = r.get<std::uint64_t>("duration")});
}

Command gen2_record_arguments(Command record) {
  return std::move(record)
      .arg(gen2_id())
      .arg(Arg::option("output").short_name('o').path().required(true).help(
          "NDJSON output file. Parent directories are created automatically"))
      .arg(Arg::option("count")
               .short_name('n')
               .integer(IntKind::u32)
               .default_value("0")
               .help("Stop after N raw notifications (0 = run until Ctrl-C or duration)"))
      .arg(gen2_duration())
      .arg(Arg::flag("overwrite").help("Replace an existing output file"));
}

std::expected<Gen2RecordArgs, ReadError> read_gen2_record(const ArgMatches& record) {
  Reader r{record};
  return finish(r, Gen2RecordArgs{.id = r.get<std::string>("id"),
                                  .output = r.get<std::string>("output"),
                                  .count = r.get<std::uint32_t>("count"),
                                  .duration = r.get<std::uint64_t>("duration"),
                                  .overwrite = r.get<bool>("overwrite")});
}

}  // namespace zv::cli::commands::joycon
