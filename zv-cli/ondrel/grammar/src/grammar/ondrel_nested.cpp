#include <zv/cli/ondrel/grammar/ondrel_nested.hpp>

#include <zv/cli/jc2/grammar/jc2_options.hpp>

namespace zv::cli::commands::ondrel {

using namespace zv::cli::grammar_kit;
using namespace zv::cli::grammar_kit::jc2_options;

namespace {

constexpr const char* macro_device_help = "Ondrel device ID or serial number. Defaults to the bound/only connected Ondrel";

Arg device(const char* help = nullptr) {
  Arg a = Arg::option("device_id");
  if (help) a.help(help);
  return a;
}
Arg json(const char* help = nullptr) {
  Arg a = Arg::flag("json");
  if (help) a.help(help);
  return a;
}
Arg u16(std::string id, std::string def, const char* help) {
  return Arg::option(std::move(id)).integer(IntKind::u16).default_value(std::move(def)).help(help);
}

template <class T>
using Read = std::expected<T, ReadError>;

// ---- macro ----------------------------------------------------------------------

Command macro_device(Command c) {
  return grouped("MacroDeviceArgs", std::move(c).arg(device(macro_device_help)).arg(json()));
}
Command macro_file_device(Command c) {
  return grouped("MacroFileDeviceArgs", std::move(c).arg(device()).arg(file()).arg(json()));
}
Command macro_import(Command c) {
  return grouped("MacroImportArgs",
                 std::move(c)
                     .arg(device())
                     .arg(file())
                     .arg(flag("dry_run"))
                     .arg(flag("readback"))
                     .arg(flag("merge", "Merge file macros into the current device config instead of replacing it"))
                     .arg(json()));
}

macros::MacroImportArgs read_macro_import(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .file = r.get<std::string>("file"),
          .dry_run = r.get<bool>("dry_run"),
          .readback = r.get<bool>("readback"),
          .merge = r.get<bool>("merge"),
          .json = r.get<bool>("json")};
}
macros::MacroFileDeviceArgs read_macro_file(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"), .file = r.get<std::string>("file"), .json = r.get<bool>("json")};
}
macros::MacroDeviceArgs read_macro_device(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"), .json = r.get<bool>("json")};
}

std::optional<Read<OndrelMacroCommand>> read_macro(std::string_view n, Reader& r, const ArgMatches&) {
  using namespace macros;
  if (n == "get") return OndrelMacroCommand{Get{read_macro_device(r)}};
  if (n == "list") return OndrelMacroCommand{List{read_macro_device(r)}};
  if (n == "show")
    return OndrelMacroCommand{Show{{.name = r.get<std::string>("name"),
                                    .device_id = r.get<OptText>("device_id"),
                                    .json = r.get<bool>("json")}}};
  if (n == "set")
    return OndrelMacroCommand{Set{{.name = r.get<std::string>("name"),
                                   .trigger = r.get<std::string>("trigger"),
                                   .target = r.get<std::string>("target"),
                                   .tap = r.get<std::vector<std::string>>("tap"),
                                   .device_id = r.get<OptText>("device_id"),
                                   .tap_ms = r.get<std::uint16_t>("tap_ms"),
                                   .gap_ms = r.get<std::uint16_t>("gap_ms"),
                                   .deadzone = r.get<OptU8>("deadzone"),
                                   .threshold = r.get<OptU8>("threshold"),
                                   .on = r.get<std::string>("on"),
                                   .hold_ms = r.get<std::uint16_t>("hold_ms"),
                                   .passthrough = r.get<bool>("passthrough"),
                                   .readback = r.get<bool>("readback"),
                                   .dry_run = r.get<bool>("dry_run"),
                                   .json = r.get<bool>("json")}}};
  if (n == "reset")
    return OndrelMacroCommand{Reset{{.device_id = r.get<OptText>("device_id"),
                                     .readback = r.get<bool>("readback"),
                                     .json = r.get<bool>("json")}}};
  if (n == "export") return OndrelMacroCommand{Export{read_macro_file(r)}};
  if (n == "import") return OndrelMacroCommand{Import{read_macro_import(r)}};
  if (n == "validate")
    return OndrelMacroCommand{Validate{{.file = r.get<std::string>("file"),
                                        .for_device = r.get<bool>("for_device"),
                                        .json = r.get<bool>("json")}}};
  if (n == "diff") return OndrelMacroCommand{Diff{read_macro_file(r)}};
  if (n == "apply") return OndrelMacroCommand{Apply{read_macro_import(r)}};
  return std::nullopt;
}

}  // namespace

Command add_ondrel_macro_subcommands(Command c) {
  Command set = grouped(
      "MacroSetArgs",
      sub("set", "Create a single tap macro and write it to the Ondrel")
          .arg(Arg::positional("name").required(true).help("User-facing macro name. Stored as a stable 16-bit macro_id"))
          .arg(text("trigger", "Native trigger, e.g. key.space, space, mouse.left, mod.ctrl").required(true))
          .arg(text("target", "Target output mode: kbm, nspro, or xbox360").default_value("kbm"))
          .arg(text("tap", "Native tap output, e.g. key.space, mouse.left, mod.shift").required(true).multiple(true))
          .arg(device(macro_device_help))
          .arg(u16("tap_ms", "40", "Tap pressed-frame duration"))
          .arg(u16("gap_ms", "20", "Neutral frame after tap"))
          .arg(u8("deadzone", "JoyCon2 stick-direction trigger deadzone percentage"))
          .arg(u8("threshold", "Xbox LT/RT trigger-source threshold"))
          .arg(text("on", "Trigger activator: press, release, or hold").default_value("press"))
          .arg(u16("hold_ms", "500", "Hold activation threshold"))
          .arg(flag("passthrough", "Let the trigger source also pass through normal JoyCon2 mapping"))
          .arg(flag("readback", "Print readback after writing"))
          .arg(flag("dry_run", "Print the config without writing it"))
          .arg(json()));
  return std::move(c)
      .subcommand(macro_device(sub("get", "Read and print the current Ondrel macro config").alias("print")))
      .subcommand(macro_device(sub("list", "List configured macro triggers")))
      .subcommand(grouped("MacroShowArgs", sub("show", "Print one configured macro by name/id")
                                               .arg(Arg::positional("name").required(true).help(
                                                   "Macro name or numeric macro_id"))
                                               .arg(device())
                                               .arg(json())))
      .subcommand(std::move(set))
      .subcommand(grouped("MacroResetArgs", sub("reset", "Reset Ondrel macro config to empty defaults")
                                                .arg(device())
                                                .arg(flag("readback"))
                                                .arg(json())))
      .subcommand(macro_file_device(sub("export", "Export the current Ondrel macro config to JSON")))
      .subcommand(macro_import(sub("import", "Import a Ondrel macro config from JSON and write it")))
      .subcommand(grouped(
          "MacroValidateArgs",
          sub("validate", "Validate a Ondrel macro JSON file locally")
              .arg(file())
              .arg(flag("for_device", "Validate against the v0.12 firmware write target, not just profile draft rules"))
              .arg(json())))
      .subcommand(macro_file_device(sub("diff", "Diff a Ondrel macro JSON file against the connected Ondrel")))
      .subcommand(macro_import(sub("apply", "Apply a Ondrel macro JSON file; alias for import")));
}

std::expected<OndrelMacroCommand, ReadError> read_ondrel_macro(const ArgMatches& m) {
  return read_level<OndrelMacroCommand>(m, read_macro);
}

}  // namespace zv::cli::commands::ondrel
