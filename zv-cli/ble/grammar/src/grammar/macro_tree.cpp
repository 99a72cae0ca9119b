#include <zv/cli/ble/grammar/macro_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>
#include <zv/cli/jc2/grammar/macro_set_fields.hpp>

namespace zv::cli::commands::ble {

using namespace zv::cli::app::grammar_kit;

Command macro_get_arguments(Command own) { return macro_common_arguments(std::move(own).alias("show").alias("print")); }

Command macro_common_arguments(Command own) {
  return grouped("MacroCommonArgs",
                 std::move(own)
                     .arg(device_id_opt().help("Bonded Ondrel Device ID (16 hex chars). Defaults to the bound Ondrel"))
                     .arg(session_key_opt().help("Raw 16-hex session key (overrides bond lookup)"))
                     .arg(u64_opt("wait", "30").help("Seconds to wait for Ondrel to connect before sending")));
}

std::expected<MacroCommonArgs, ReadError> read_macro_common(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroCommonArgs{.device_id = r.get<OptText>("device_id"),
                                        .session_key = r.get<OptText>("session_key"),
                                        .wait = r.get<std::uint64_t>("wait")});
}

Command macro_set_arguments(Command own) {
  return grouped("MacroSetArgs", std::move(own)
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
}

std::expected<MacroSetArgs, ReadError> read_macro_set(const ArgMatches& set) {
  Reader r{set};
  MacroSetArgs a;
  zv::cli::commands::jc2::read_macro_set_fields(r, a);
  a.device_id = r.get<OptText>("device_id");
  a.session_key = r.get<OptText>("session_key");
  a.wait = r.get<std::uint64_t>("wait");
  return finish_with(r, std::move(a));
}

Command macro_reset_arguments(Command own) {
  return grouped(
      "MacroResetArgs",
      std::move(own).arg(device_id_opt()).arg(session_key_opt()).arg(Arg::flag("readback")).arg(u64_opt("wait", "30")));
}

std::expected<MacroResetArgs, ReadError> read_macro_reset(const ArgMatches& reset) {
  Reader r{reset};
  return finish_with(r, MacroResetArgs{.device_id = r.get<OptText>("device_id"),
                                       .session_key = r.get<OptText>("session_key"),
                                       .readback = r.get<bool>("readback"),
                                       .wait = r.get<std::uint64_t>("wait")});
}

Command macro_file_arguments(Command own) {
  return grouped("MacroFileArgs", std::move(own)
                                      .arg(device_id_opt())
                                      .arg(session_key_opt())
                                      .arg(Arg::option("file").path().required(true))
                                      .arg(u64_opt("wait", "30")));
}

std::expected<MacroFileArgs, ReadError> read_macro_file(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroFileArgs{.device_id = r.get<OptText>("device_id"),
                                      .session_key = r.get<OptText>("session_key"),
                                      .file = r.get<std::string>("file"),
                                      .wait = r.get<std::uint64_t>("wait")});
}

Command macro_import_arguments(Command own) {
  return grouped(
      "MacroImportArgs",
      std::move(own)
          .arg(device_id_opt())
          .arg(session_key_opt())
          .arg(Arg::option("file").path().required(true))
          .arg(Arg::flag("dry_run"))
          .arg(Arg::flag("readback"))
          .arg(Arg::flag("merge").help("Merge file macros into current device config instead of replacing it"))
          .arg(u64_opt("wait", "30")));
}

std::expected<MacroImportArgs, ReadError> read_macro_import(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroImportArgs{.device_id = r.get<OptText>("device_id"),
                                        .session_key = r.get<OptText>("session_key"),
                                        .file = r.get<std::string>("file"),
                                        .dry_run = r.get<bool>("dry_run"),
                                        .readback = r.get<bool>("readback"),
                                        .merge = r.get<bool>("merge"),
                                        .wait = r.get<std::uint64_t>("wait")});
}

Command macro_validate_arguments(Command own) {
  return grouped("MacroValidateArgs",
                 std::move(own).arg(Arg::option("file").path().required(true)).arg(Arg::flag("for_device")));
}

std::expected<MacroValidateArgs, ReadError> read_macro_validate(const ArgMatches& validate) {
  Reader r{validate};
  return finish_with(r, MacroValidateArgs{.file = r.get<std::string>("file"), .for_device = r.get<bool>("for_device")});
}

}  // namespace zv::cli::commands::ble
