// `ble jc2 mapping`: the v0.07 table read, checked, edited (read-modify-write) and written.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/run.hpp>
#include <zv/cli/ble_jc2/transfer.hpp>
#include <zv/cli/device_common/reports.hpp>
#include <zv/cli/device_common/shared.hpp>
#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/cli/jc2/rows.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace pj = zv::protocol::jc2;
namespace cj = zv::cli::commands::jc2;
namespace out = zv::cli::output;
using Json = nlohmann::json;

namespace {


struct Names {
  std::string_view plain;
  std::string_view readback;
  std::string_view confirmation;
};

// Writes the edited table, then reads it back and prints it, or confirms.
asio::awaitable<CmdOutcome> write_and_report(const PeripheralSite& site, const Jc2CommonArgs& common,
                                             const pj::Jc2MappingV7Config& table, bool readback, Names names,
                                             bool json) {
  auto written = co_await write_mapping_v7(site, common, table, json);
  if (!written) co_return std::unexpected(written.error());
  if (readback) {
    auto back = co_await read_mapping_v7(site, common, json);
    if (!back) co_return std::unexpected(back.error());
    print_mapping_v7(json, names.readback, *back);
  } else if (json) {
    out::print_json_line(Json::object({{"action", names.plain}}));
  } else {
    out::success(names.confirmation);
  }
  co_return CmdOutcome{};
}

// Removes the entries the new ones replace: same source and target device as `first`.
void drop_replaced(std::vector<pj::Jc2MappingV7Entry>& entries, const pj::Jc2MappingV7Entry& first) {
  std::erase_if(entries, [&](const pj::Jc2MappingV7Entry& e) { return e.same_replacement_key(first); });
}

constexpr std::string_view table_full = "JC2 mapping table is full; remove an entry or use a smaller preset";

asio::awaitable<CmdOutcome> add_entries(const PeripheralSite& site, const Jc2CommonArgs& common,
                                        std::vector<pj::Jc2MappingV7Entry> added, bool append, bool dry_run,
                                        bool readback, std::string_view dry_name, Names names, bool json) {
  auto table = co_await read_mapping_v7(site, common, json);
  if (!table) co_return std::unexpected(table.error());
  if (!append) drop_replaced(table->entries, added.front());
  if (table->entries.size() + added.size() > pj::mapping_v7_max_entries) co_return std::unexpected(std::string(table_full));
  pj::append_v7_entries(table->entries, std::move(added));
  table->finalize();
  if (dry_run) {
    print_mapping_v7(json, dry_name, *table);
    co_return CmdOutcome{};
  }
  co_return co_await write_and_report(site, common, *table, readback, names, json);
}

asio::awaitable<CmdOutcome> run_get(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  auto table = co_await read_mapping_v7(site, common, json);
  if (!table) co_return std::unexpected(table.error());
  print_mapping_v7(json, "mapping_get", *table);
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> run_reset(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  auto done = co_await reset_mapping_v7(site, common, json);
  if (!done) co_return std::unexpected(done.error());
  if (json) out::print_json_line(Json::object({{"action", "mapping_reset"}}));
  else out::success("JC2 v0.07 mapping reset via BLE.");
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> run_export(const PeripheralSite& site, const Jc2MappingFileArgs& a, bool json) {
  const auto common = common_of(a);
  auto table = co_await read_mapping_v7(site, common, json);
  if (!table) co_return std::unexpected(table.error());
  auto written = write_mapping_json(a.file, *table);
  if (!written) co_return std::unexpected(fmt::format("write '{}': {}", shown_path(a.file), written.error()));
  if (json) out::print_json_line(Json{{"action", "mapping_export"}, {"file", a.file}, {"ok", true}});
  else
    out::success(mapping_exported_text(a.file));
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> run_import(const PeripheralSite& site, const Jc2MappingImportArgs& a, bool json) {
  auto table = load_mapping_v7_file(a.file, true);
  if (!table) co_return std::unexpected(table.error());
  if (a.dry_run) {
    print_mapping_v7(json, "mapping_import_dry_run", *table);
    co_return CmdOutcome{};
  }
  const auto common = common_of(a);
  const Names names{"mapping_import", "mapping_import_readback", "JC2 v0.07 mapping imported via BLE."};
  co_return co_await write_and_report(site, common, *table, a.readback, names, json);
}

CmdOutcome run_validate(const Jc2MappingValidateArgs& a, bool json) {
  auto table = load_mapping_v7_file(a.file, false);
  if (!table) return std::unexpected(table.error());
  if (auto checked = pj::check_nspro_y_directions(*table); !checked)
    return std::unexpected("invalid mapping v7: " + checked.error().message());
  print_mapping_v7(json, "mapping_validate", *table);
  return {};
}

asio::awaitable<CmdOutcome> run_preset(const PeripheralSite& site, const Jc2MappingPresetArgs& a, bool json) {
  if (a.name != "default")
    co_return std::unexpected(fmt::format("unknown mapping preset '{}'; valid preset: default", a.name));
  if (a.dry_run) {
    print_mapping_v7(json, "mapping_preset_dry_run", pj::Jc2MappingV7Config::default_template());
    co_return CmdOutcome{};
  }
  // The default preset is the firmware's own table: asking for a reset applies it.
  const auto common = common_of(a);
  auto done = co_await reset_mapping_v7(site, common, json);
  if (!done) co_return std::unexpected(done.error());
  if (a.readback) {
    auto back = co_await read_mapping_v7(site, common, json);
    if (!back) co_return std::unexpected(back.error());
    print_mapping_v7(json, "mapping_preset_readback", *back);
  } else if (json) {
    out::print_json_line(Json{{"action", "mapping_preset"}, {"preset", a.name}});
  } else {
    out::success("JC2 v0.07 mapping preset applied via BLE.");
  }
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> run_diff(const PeripheralSite& site, const Jc2MappingFileArgs& a, bool json) {
  auto file = load_mapping_v7_file(a.file, false);
  if (!file) co_return std::unexpected(file.error());
  const auto common = common_of(a);
  auto device = co_await read_mapping_v7(site, common, json);
  if (!device) co_return std::unexpected(device.error());
  const bool same = *file == *device;
  if (json) {
    out::print_json_line(Json{{"action", "mapping_diff"},
                              {"device_crc16", device->crc16},
                              {"device_entries", device->entry_count},
                              {"file_crc16", file->crc16},
                              {"file_entries", file->entry_count},
                              {"ok", true},
                              {"result", same ? "same" : "different"}});
  } else if (same) {
    out::success("Device mapping matches file over BLE.");
  } else {
    out::warn(fmt::format("Device mapping differs over BLE: device crc=0x{:04x}/{} entries, file crc=0x{:04x}/{} "
                          "entries.",
                          device->crc16, device->entry_count, file->crc16, file->entry_count));
  }
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> run_set(const PeripheralSite& site, const Jc2MappingSetArgs& a, bool json) {
  const auto common = common_of(a);
  auto table = co_await read_mapping_v7(site, common, json);
  if (!table) co_return std::unexpected(table.error());
  if (auto applied = pj::apply_mapping_settings(*table, cj::mapping_settings_of(a)); !applied)
    co_return std::unexpected(applied.error());
  if (a.dry_run) {
    print_mapping_v7(json, "mapping_set_dry_run", *table);
    co_return CmdOutcome{};
  }
  const Names names{"mapping_set", "mapping_set_readback", "JC2 v0.07 mapping switches updated via BLE."};
  co_return co_await write_and_report(
      site, common, *table, a.readback,
      names, json);
}

asio::awaitable<CmdOutcome> run_bind(const PeripheralSite& site, const Jc2MappingBindArgs& a, bool json) {
  pj::BindOptions options{a.scale, a.value, a.sensitivity, a.invert, a.param, a.threshold, a.deadzone};
  auto entry = pj::bind_mapping(a.target, a.source, a.to, options);
  if (!entry) co_return std::unexpected("invalid mapping bind: " + entry.error());
  const auto common = common_of(a);
  std::vector<pj::Jc2MappingV7Entry> added{*entry};
  const Names names{"mapping_bind", "mapping_bind_readback", "JC2 v0.07 mapping bind updated via BLE."};
  co_return co_await add_entries(
      site, common, std::move(added), a.append, a.dry_run, a.readback, "mapping_bind_dry_run",
      names, json);
}

asio::awaitable<CmdOutcome> run_vector(const PeripheralSite& site, const Jc2MappingVectorArgs& a, bool json) {
  auto axes = pj::resolve_vector_axes(a.x, a.y, a.left, a.right, a.up, a.down);
  if (!axes) co_return std::unexpected("invalid mapping vector: " + axes.error());
  auto entries = pj::bind_mouse_vector(a.target, a.source, axes->x, axes->y, a.deadzone);
  if (!entries) co_return std::unexpected("invalid mapping vector: " + entries.error());
  if (entries->empty()) co_return std::unexpected(std::string("invalid mapping vector: no component"));
  const auto common = common_of(a);
  const Names names{"mapping_vector", "mapping_vector_readback", "JC2 v0.07 mapping vector updated via BLE."};
  co_return co_await add_entries(
      site, common, std::move(*entries), a.append, a.dry_run, a.readback, "mapping_vector_dry_run",
      names, json);
}

// A file check needs no adapter: it opens no Bluetooth.
int run_validate_here(const Jc2MappingValidateArgs& a, app::Context& ctx) {
  return status_of(run_validate(a, ctx.json()));
}

}  // namespace

app::Subcommands mapping_subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr app::Subcommand rows[] = {
      {.word = "get",
       .about = "Read v0.07 mapping from the Ondrel over BLE",
       .grammar = Words::link_arguments,
       .read = check_with<Words::read_link>,
       .run = run_with<Words::read_link, on_site<run_get>>},
      {.word = "reset",
       .about = "Reset v0.07 mapping to firmware defaults over BLE",
       .grammar = Words::link_arguments,
       .read = check_with<Words::read_link>,
       .run = run_with<Words::read_link, on_site<run_reset>>},
      {.word = "export",
       .about = "Export v0.07 mapping JSON over BLE",
       .grammar = Words::mapping_file_arguments,
       .read = check_with<Words::read_mapping_file>,
       .run = run_with<Words::read_mapping_file, on_site<run_export>>},
      {.word = "import",
       .about = "Import v0.07 mapping JSON over BLE",
       .grammar = Words::mapping_import_arguments,
       .read = check_with<Words::read_mapping_import>,
       .run = run_with<Words::read_mapping_import, on_site<run_import>>},
      commands::jc2::mapping_validate_row<Words, run_validate_here>,
      {.word = "preset",
       .about = "Apply a named preset over BLE",
       .grammar = Words::mapping_preset_arguments,
       .read = check_with<Words::read_mapping_preset>,
       .run = run_with<Words::read_mapping_preset, on_site<run_preset>>},
      {.word = "diff",
       .about = "Diff a mapping JSON file against the Ondrel over BLE",
       .grammar = Words::mapping_file_arguments,
       .read = check_with<Words::read_mapping_file>,
       .run = run_with<Words::read_mapping_file, on_site<run_diff>>},
      {.word = "set",
       .about = "Edit common v0.07 top-level mapping switches over BLE",
       .grammar = Words::mapping_set_arguments,
       .read = check_with<Words::read_mapping_set>,
       .run = run_with<Words::read_mapping_set, on_site<run_set>>},
      {.word = "bind",
       .about = "Bind one named JoyCon2 source to one named output target over BLE",
       .grammar = Words::mapping_bind_arguments,
       .read = check_with<Words::read_mapping_bind>,
       .run = run_with<Words::read_mapping_bind, on_site<run_bind>>},
      {.word = "vector",
       .about = "Map one stick direction or button to a mouse movement vector over BLE",
       .grammar = Words::mapping_vector_arguments,
       .read = check_with<Words::read_mapping_vector>,
       .run = run_with<Words::read_mapping_vector, on_site<run_vector>>},
  };
  return rows;
}

}  // namespace zv::cli::commands::ble::jc2
