#include <zv/cli/mock/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::mock {

using namespace zv::cli::app::grammar_kit;

Command build_mock_command(Command cmd) {
  return std::move(cmd).long_about(
      "Run virtual devices and replay sessions for development and testing.\n"
      "Use 'mock ondrel' to simulate a Ondrel device, 'mock app' to\n"
      "simulate the iOS app, and 'record'/'replay' for session capture.");
}

Command ondrel_arguments(Command ondrel) {
  return std::move(ondrel)
      .arg(Arg::option("ble_name").default_value("ZV-MOCK").help("BLE advertising name"))
      .arg(Arg::option("device_type").help("Device type to emulate: kbm, nspro, or xbox360"))
      .arg(Arg::option("from_file").help("Replay HID reports from an NDJSON file"))
      .arg(Arg::option("from_perception").help("Feed HID reports from a live perception session"))
      .arg(Arg::option("record").help("Record all exchanged frames to an NDJSON file"))
      .arg(Arg::option("fault_file").help("Inject faults using a FaultEngine DSL file"));
}

std::expected<Ondrel, ReadError> read_ondrel(const ArgMatches& ondrel) {
  Reader r{ondrel};
  return finish(r, Ondrel{.ble_name = r.get<std::string>("ble_name"),
                          .device_type = r.get<OptText>("device_type"),
                          .from_file = r.get<OptText>("from_file"),
                          .from_perception = r.get<OptText>("from_perception"),
                          .record = r.get<OptText>("record"),
                          .fault_file = r.get<OptText>("fault_file")});
}

Command app_arguments(Command app) {
  return std::move(app)
      .arg(Arg::option("target").help("Target Ondrel BLE name or address"))
      .arg(Arg::option("scenario").help("Built-in test scenario name"))
      .arg(Arg::option("from_file").help("Replay events from an NDJSON file"))
      .arg(Arg::option("record").help("Record all events to an NDJSON file"))
      .arg(Arg::option("fault_file").help("Inject faults using a FaultEngine DSL file"));
}

std::expected<App, ReadError> read_app(const ArgMatches& app) {
  Reader r{app};
  return finish(r, App{.target = r.get<OptText>("target"),
                       .scenario = r.get<OptText>("scenario"),
                       .from_file = r.get<OptText>("from_file"),
                       .record = r.get<OptText>("record"),
                       .fault_file = r.get<OptText>("fault_file")});
}

Command record_arguments(Command record) {
  return std::move(record)
      .arg(Arg::option("output").short_name('o').required(true).help("Output file path"))
      .arg(Arg::option("format").default_value("ndjson").help("Output format: ndjson or binary"));
}

std::expected<Record, ReadError> read_record(const ArgMatches& record) {
  Reader r{record};
  return finish(r, Record{.output = r.get<std::string>("output"), .format = r.get<std::string>("format")});
}

Command replay_arguments(Command replay) {
  return std::move(replay)
      .arg(Arg::positional("file").required(true).help("Path to the NDJSON session file"))
      .arg(Arg::option("speed").default_value("1x").help("Playback speed: 0.5x, 1x, 2x, etc"))
      .arg(Arg::flag("assert").help("Assert original outcomes match replay"))
      .arg(Arg::option("fault_file").help("Inject faults during replay"));
}

std::expected<Replay, ReadError> read_replay(const ArgMatches& replay) {
  Reader r{replay};
  return finish(r, Replay{.file = r.get<std::string>("file"),
                          .speed = r.get<std::string>("speed"),
                          .assert_ = r.get<bool>("assert"),
                          .fault_file = r.get<OptText>("fault_file")});
}

}  // namespace zv::cli::commands::mock
