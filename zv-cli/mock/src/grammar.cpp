#include <zv/cli/mock/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::mock {

using namespace zv::cli::grammar_detail;

Command build_mock_subcommands(Command cmd) {
  return std::move(cmd)
      .subcommand(
          sub("ondrel", "Simulate a Ondrel peripheral (advertise and accept connections)")
              .group(ArgGroup("Ondrel").args(
                  {"ble_name", "device_type", "from_file", "from_perception", "record", "fault_file"}))
              .arg(Arg::option("ble_name").default_value("ZV-MOCK").help("BLE advertising name"))
              .arg(Arg::option("device_type").help("Device type to emulate: kbm, nspro, or xbox360"))
              .arg(Arg::option("from_file").help("Replay HID reports from an NDJSON file"))
              .arg(Arg::option("from_perception").help("Feed HID reports from a live perception session"))
              .arg(Arg::option("record").help("Record all exchanged frames to an NDJSON file"))
              .arg(Arg::option("fault_file").help("Inject faults using a FaultEngine DSL file")))
      .subcommand(sub("app", "Simulate the iOS app central (scan, connect, and emit labels)")
                      .group(ArgGroup("App").args({"target", "scenario", "from_file", "record", "fault_file"}))
                      .arg(Arg::option("target").help("Target Ondrel BLE name or address"))
                      .arg(Arg::option("scenario").help("Built-in test scenario name"))
                      .arg(Arg::option("from_file").help("Replay events from an NDJSON file"))
                      .arg(Arg::option("record").help("Record all events to an NDJSON file"))
                      .arg(Arg::option("fault_file").help("Inject faults using a FaultEngine DSL file")))
      .subcommand(sub("record", "Record a live session to an NDJSON file")
                      .group(ArgGroup("Record").args({"output", "format"}))
                      .arg(Arg::option("output").short_name('o').required(true).help("Output file path"))
                      .arg(Arg::option("format").default_value("ndjson").help("Output format: ndjson or binary")))
      .subcommand(sub("replay", "Replay a recorded session with timing control")
                      .group(ArgGroup("Replay").args({"file", "speed", "assert", "fault_file"}))
                      .arg(Arg::positional("file").required(true).help("Path to the NDJSON session file"))
                      .arg(Arg::option("speed").default_value("1x").help("Playback speed: 0.5x, 1x, 2x, etc"))
                      .arg(Arg::flag("assert").help("Assert original outcomes match replay"))
                      .arg(Arg::option("fault_file").help("Inject faults during replay")));
}

Command build_mock_command(Command cmd) {
  return requires_subcommand(build_mock_subcommands(std::move(cmd).group(ArgGroup("MockArgs")))
                                 .about("Simulate devices and replay recorded sessions for testing")
                                 .long_about(
                                     "Run virtual devices and replay sessions for development and testing.\n"
                                     "Use 'mock ondrel' to simulate a Ondrel device, 'mock app' to\n"
                                     "simulate the iOS app, and 'record'/'replay' for session capture."));
}

std::expected<MockArgs, zv::args::ReadError> parse_mock_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  zv::args::Reader r{m.subcommand_matches()};
  using Opt = std::optional<std::string>;
  MockCommand c;
  if (name == "ondrel") {
    c = Ondrel{.ble_name = r.get<std::string>("ble_name"),
               .device_type = r.get<Opt>("device_type"),
               .from_file = r.get<Opt>("from_file"),
               .from_perception = r.get<Opt>("from_perception"),
               .record = r.get<Opt>("record"),
               .fault_file = r.get<Opt>("fault_file")};
  } else if (name == "record") {
    c = Record{.output = r.get<std::string>("output"), .format = r.get<std::string>("format")};
  } else if (name == "replay") {
    c = Replay{.file = r.get<std::string>("file"),
               .speed = r.get<std::string>("speed"),
               .assert_ = r.get<bool>("assert"),
               .fault_file = r.get<Opt>("fault_file")};
  } else if (name == "app") {
    c = App{.target = r.get<Opt>("target"),
            .scenario = r.get<Opt>("scenario"),
            .from_file = r.get<Opt>("from_file"),
            .record = r.get<Opt>("record"),
            .fault_file = r.get<Opt>("fault_file")};
  } else {
    return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  }
  return finish(r, MockArgs{std::move(c)});
}

}  // namespace zv::cli::commands::mock
