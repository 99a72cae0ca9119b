#include <zv/cli/ondrel/grammar/ondrel_nested.hpp>

#include <zv/cli/jc2/grammar/jc2_options.hpp>
#include <zv/cli/jc2/grammar/macro_set_fields.hpp>

#include "usb_link_args.hpp"

namespace zv::cli::commands::ondrel {

using namespace zv::cli::app::grammar_kit;
using namespace zv::cli::commands::jc2::options;

namespace {

constexpr const char* macro_device_help = "Ondrel device ID or serial number. Defaults to the bound/only connected Ondrel";

Arg u16(std::string id, std::string def, const char* help) {
  return Arg::option(std::move(id)).integer(IntKind::u16).default_value(std::move(def)).help(help);
}

}  // namespace

namespace macros {

Command macro_get_arguments(Command own) { return macro_device_arguments(std::move(own).alias("print")); }

Command macro_device_arguments(Command own) {
  return grouped("MacroDeviceArgs", std::move(own).arg(usb_device(macro_device_help)).arg(json_flag()));
}

std::expected<MacroDeviceArgs, ReadError> read_macro_device(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroDeviceArgs{.device_id = r.get<OptText>("device_id"), .json = r.get<bool>("json")});
}

Command macro_show_arguments(Command own) {
  return grouped("MacroShowArgs",
                 std::move(own)
                     .arg(Arg::positional("name").required(true).help("Macro name or numeric macro_id"))
                     .arg(usb_device())
                     .arg(json_flag()));
}

std::expected<MacroShowArgs, ReadError> read_macro_show(const ArgMatches& show) {
  Reader r{show};
  return finish_with(r, MacroShowArgs{.name = r.get<std::string>("name"),
                                      .device_id = r.get<OptText>("device_id"),
                                      .json = r.get<bool>("json")});
}

Command macro_set_arguments(Command own) {
  return grouped(
      "MacroSetArgs",
      std::move(own)
          .arg(
              Arg::positional("name").required(true).help("User-facing macro name. Stored as a stable 16-bit macro_id"))
          .arg(text("trigger", "Native trigger, e.g. key.space, space, mouse.left, mod.ctrl").required(true))
          .arg(text("target", "Target output mode: kbm, nspro, or xbox360").default_value("kbm"))
          .arg(text("tap", "Native tap output, e.g. key.space, mouse.left, mod.shift").required(true).multiple(true))
          .arg(usb_device(macro_device_help))
          .arg(u16("tap_ms", "40", "Tap pressed-frame duration"))
          .arg(u16("gap_ms", "20", "Neutral frame after tap"))
          .arg(u8("deadzone", "JoyCon2 stick-direction trigger deadzone percentage"))
          .arg(u8("threshold", "Xbox LT/RT trigger-source threshold"))
          .arg(text("on", "Trigger activator: press, release, or hold").default_value("press"))
          .arg(u16("hold_ms", "500", "Hold activation threshold"))
          .arg(flag("passthrough", "Let the trigger source also pass through normal JoyCon2 mapping"))
          .arg(flag("readback", "Print readback after writing"))
          .arg(flag("dry_run", "Print the config without writing it"))
          .arg(json_flag()));
}

std::expected<MacroSetArgs, ReadError> read_macro_set(const ArgMatches& set) {
  Reader r{set};
  MacroSetArgs a;
  zv::cli::commands::jc2::read_macro_set_fields(r, a);
  a.device_id = r.get<OptText>("device_id");
  a.json = r.get<bool>("json");
  return finish_with(r, std::move(a));
}

Command macro_reset_arguments(Command own) {
  return grouped("MacroResetArgs", std::move(own).arg(usb_device()).arg(flag("readback")).arg(json_flag()));
}

std::expected<MacroResetArgs, ReadError> read_macro_reset(const ArgMatches& reset) {
  Reader r{reset};
  return finish_with(r, MacroResetArgs{.device_id = r.get<OptText>("device_id"),
                                       .readback = r.get<bool>("readback"),
                                       .json = r.get<bool>("json")});
}

Command macro_file_arguments(Command own) {
  return grouped("MacroFileDeviceArgs", std::move(own).arg(usb_device()).arg(file()).arg(json_flag()));
}

std::expected<MacroFileDeviceArgs, ReadError> read_macro_file(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroFileDeviceArgs{.device_id = r.get<OptText>("device_id"),
                                            .file = r.get<std::string>("file"),
                                            .json = r.get<bool>("json")});
}

Command macro_import_arguments(Command own) {
  return grouped("MacroImportArgs",
                 std::move(own)
                     .arg(usb_device())
                     .arg(file())
                     .arg(flag("dry_run"))
                     .arg(flag("readback"))
                     .arg(flag("merge", "Merge file macros into the current device config instead of replacing it"))
                     .arg(json_flag()));
}

std::expected<MacroImportArgs, ReadError> read_macro_import(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroImportArgs{.device_id = r.get<OptText>("device_id"),
                                        .file = r.get<std::string>("file"),
                                        .dry_run = r.get<bool>("dry_run"),
                                        .readback = r.get<bool>("readback"),
                                        .merge = r.get<bool>("merge"),
                                        .json = r.get<bool>("json")});
}

Command macro_validate_arguments(Command own) {
  return grouped(
      "MacroValidateArgs",
      std::move(own)
          .arg(file())
          .arg(flag("for_device", "Validate against the v0.12 firmware write target, not just profile draft rules"))
          .arg(json_flag()));
}

std::expected<MacroValidateArgs, ReadError> read_macro_validate(const ArgMatches& validate) {
  Reader r{validate};
  return finish_with(
      r, MacroValidateArgs{
             .file = r.get<std::string>("file"), .for_device = r.get<bool>("for_device"), .json = r.get<bool>("json")});
}

}  // namespace macros

}  // namespace zv::cli::commands::ondrel
