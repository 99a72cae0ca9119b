#include <zv/cli/ble/grammar/macro_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

#include "read_level.hpp"

namespace zv::cli::commands::ble {

using namespace zv::cli::grammar_kit;

namespace {

MacroCommonArgs read_macro_common(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .wait = r.get<std::uint64_t>("wait")};
}
MacroFileArgs read_macro_file(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .file = r.get<std::string>("file"),
          .wait = r.get<std::uint64_t>("wait")};
}
MacroImportArgs read_macro_import(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .file = r.get<std::string>("file"),
          .dry_run = r.get<bool>("dry_run"),
          .readback = r.get<bool>("readback"),
          .merge = r.get<bool>("merge"),
          .wait = r.get<std::uint64_t>("wait")};
}

std::optional<BleMacroCommand> read_macro(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "get") return MacroGet{read_macro_common(r)};
  if (n == "list") return MacroList{read_macro_common(r)};
  if (n == "set")
    return MacroSet{{.name = r.get<std::string>("name"),
                     .trigger = r.get<std::string>("trigger"),
                     .target = r.get<std::string>("target"),
                     .tap = r.get<std::vector<std::string>>("tap"),
                     .device_id = r.get<OptText>("device_id"),
                     .session_key = r.get<OptText>("session_key"),
                     .tap_ms = r.get<std::uint16_t>("tap_ms"),
                     .gap_ms = r.get<std::uint16_t>("gap_ms"),
                     .deadzone = r.get<std::optional<std::uint8_t>>("deadzone"),
                     .threshold = r.get<std::optional<std::uint8_t>>("threshold"),
                     .on = r.get<std::string>("on"),
                     .hold_ms = r.get<std::uint16_t>("hold_ms"),
                     .passthrough = r.get<bool>("passthrough"),
                     .dry_run = r.get<bool>("dry_run"),
                     .readback = r.get<bool>("readback"),
                     .wait = r.get<std::uint64_t>("wait")}};
  if (n == "reset")
    return MacroReset{{.device_id = r.get<OptText>("device_id"),
                       .session_key = r.get<OptText>("session_key"),
                       .readback = r.get<bool>("readback"),
                       .wait = r.get<std::uint64_t>("wait")}};
  if (n == "export") return MacroExport{read_macro_file(r)};
  if (n == "import") return MacroImport{read_macro_import(r)};
  if (n == "validate")
    return MacroValidate{{.file = r.get<std::string>("file"), .for_device = r.get<bool>("for_device")}};
  if (n == "diff") return MacroDiff{read_macro_file(r)};
  if (n == "apply") return MacroApply{read_macro_import(r)};
  return std::nullopt;
}

}  // namespace

Command add_ble_macro_subcommands(Command macro) {
  auto common = [](Command c) {
    return grouped("MacroCommonArgs",
                   std::move(c)
                       .arg(device_id_opt().help("Bonded Ondrel Device ID (16 hex chars). Defaults to the bound Ondrel"))
                       .arg(session_key_opt().help("Raw 16-hex session key (overrides bond lookup)"))
                       .arg(u64_opt("wait", "30").help("Seconds to wait for Ondrel to connect before sending")));
  };
  auto file_args = [](Command c) {
    return grouped("MacroFileArgs", std::move(c)
                                        .arg(device_id_opt())
                                        .arg(session_key_opt())
                                        .arg(Arg::option("file").path().required(true))
                                        .arg(u64_opt("wait", "30")));
  };
  auto import_args = [](Command c) {
    return grouped("MacroImportArgs",
                   std::move(c)
                       .arg(device_id_opt())
                       .arg(session_key_opt())
                       .arg(Arg::option("file").path().required(true))
                       .arg(Arg::flag("dry_run"))
                       .arg(Arg::flag("readback"))
                       .arg(Arg::flag("merge").help(
                           "Merge file macros into current device config instead of replacing it"))
                       .arg(u64_opt("wait", "30")));
  };
  Command set = grouped("MacroSetArgs", sub("set", "Create a single tap macro and write it over BLE")
                                            .arg(Arg::positional("name").required(true))
                                            .arg(Arg::option("trigger").required(true))
                                            .arg(Arg::option("target").default_value("kbm"))
                                            .arg(Arg::option("tap").multiple(true))
                                            .arg(device_id_opt())
                                            .arg(session_key_opt())
                                            .arg(Arg::option("tap_ms").integer(IntKind::u16).default_value("40"))
                                            .arg(Arg::option("gap_ms").integer(IntKind::u16).default_value("20"))
                                            .arg(Arg::option("deadzone").integer(IntKind::u8))
                                            .arg(Arg::option("threshold").integer(IntKind::u8))
                                            .arg(Arg::option("on").default_value("press"))
                                            .arg(Arg::option("hold_ms").integer(IntKind::u16).default_value("500"))
                                            .arg(Arg::flag("passthrough"))
                                            .arg(Arg::flag("dry_run"))
                                            .arg(Arg::flag("readback"))
                                            .arg(u64_opt("wait", "30")));
  return std::move(macro)
      .subcommand(common(sub("get", "Read and print current Ondrel macro config over BLE").alias("show").alias("print")))
      .subcommand(common(sub("list", "List configured Ondrel macro triggers over BLE")))
      .subcommand(std::move(set))
      .subcommand(grouped("MacroResetArgs", sub("reset", "Reset Ondrel macro config over BLE")
                                                .arg(device_id_opt())
                                                .arg(session_key_opt())
                                                .arg(Arg::flag("readback"))
                                                .arg(u64_opt("wait", "30"))))
      .subcommand(file_args(sub("export", "Export Ondrel macro config over BLE")))
      .subcommand(import_args(sub("import", "Import Ondrel macro config over BLE")))
      .subcommand(grouped("MacroValidateArgs", sub("validate", "Validate a Ondrel macro JSON file locally")
                                                   .arg(Arg::option("file").path().required(true))
                                                   .arg(Arg::flag("for_device"))))
      .subcommand(file_args(sub("diff", "Diff a Ondrel macro JSON file against the connected Ondrel over BLE")))
      .subcommand(import_args(sub("apply", "Apply a Ondrel macro JSON file; alias for import")));
}

std::expected<BleMacroCommand, ReadError> read_ble_macro(const ArgMatches& m) {
  return read_sub<BleMacroCommand>(m, read_macro);
}

}  // namespace zv::cli::commands::ble
