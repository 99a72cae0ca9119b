// `ble jc2 mapping`: the v0.07 table read, checked, edited (read-modify-write) and written.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/run.hpp>
#include <zv/cli/ble_jc2/transfer.hpp>
#include <zv/cli/ble_jc2/shared.hpp>
#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/cli/jc2/rows.hpp>
#include <zv/device_ondrel/mapping_edit.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace pj = zv::protocol::jc2;
namespace cj = zv::cli::commands::jc2;
namespace out = zv::cli::app::output;
namespace me = zv::device_ondrel::mapping_edit;
namespace mw = zv::adapter_words;
using Json = nlohmann::json;

namespace {

// What an edit did, as `ble jc2` shows it: the table of a dry run or a readback under
// "{action}_dry_run" or "{action}_readback", else `{"action": action}` or the confirmation.
CmdOutcome shown(const Jc2Result<me::Outcome>& outcome, std::string_view action, std::string_view confirmation,
                 bool json) {
  if (!outcome) return std::unexpected(outcome.error());
  switch (outcome->kind) {
    case me::Outcome::Kind::dry_run:
      print_mapping_v7(json, fmt::format("{}_dry_run", action), outcome->table);
      break;
    case me::Outcome::Kind::read_back:
      print_mapping_v7(json, fmt::format("{}_readback", action), outcome->table);
      break;
    case me::Outcome::Kind::written:
      if (json)
        out::print_json_line(Json::object({{"action", action}}));
      else
        out::success(confirmation);
      break;
  }
  return {};
}

constexpr std::string_view table_full = "JC2 mapping table is full; remove an entry or use a smaller preset";

// Entries in place of those of their key.
asio::awaitable<CmdOutcome> add_entries(const PeripheralSite& site, const Jc2CommonArgs& common,
                                        std::vector<pj::Jc2MappingV7Entry> added, bool append, me::Store store,
                                        std::string_view action, std::string_view confirmation, bool json) {
  auto change = me::adding(std::move(added), append, std::string(table_full));
  auto outcome = co_await edit_mapping_v7(site, common, std::move(change), store, json);
  co_return shown(outcome, action, confirmation, json);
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

asio::awaitable<CmdOutcome> run_export(const PeripheralSite& site, const Jc2CommonArgs& common,
                                       const cj::Jc2MappingFileArgs& a, bool json) {
  auto table = co_await read_mapping_v7(site, common, json);
  if (!table) co_return std::unexpected(table.error());
  auto written = write_mapping_json(a.file, *table);
  if (!written) co_return std::unexpected(fmt::format("write '{}': {}", shown_path(a.file), written.error()));
  if (json) out::print_json_line(Json{{"action", "mapping_export"}, {"file", a.file}, {"ok", true}});
  else
    out::success(mapping_exported_text(a.file));
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> run_import(const PeripheralSite& site, const Jc2CommonArgs& common,
                                       const cj::Jc2MappingImportArgs& a, bool json) {
  auto table = load_mapping_v7_file(a.file, true);
  if (!table) co_return std::unexpected(table.error());
  const me::Store store{.dry_run = a.dry_run, .readback = a.readback};
  auto outcome = co_await store_mapping_v7(site, common, std::move(*table), store, json);
  co_return shown(outcome, "mapping_import", "JC2 v0.07 mapping imported via BLE.", json);
}

CmdOutcome run_validate(const Jc2MappingValidateArgs& a, bool json) {
  auto table = load_mapping_v7_file(a.file, false);
  if (!table) return std::unexpected(table.error());
  if (auto checked = pj::check_nspro_y_directions(*table); !checked)
    return std::unexpected("invalid mapping v7: " + checked.error().message());
  print_mapping_v7(json, "mapping_validate", *table);
  return {};
}

asio::awaitable<CmdOutcome> run_preset(const PeripheralSite& site, const Jc2CommonArgs& common,
                                       const cj::Jc2MappingPresetArgs& a, bool json) {
  if (a.name != "default")
    co_return std::unexpected(fmt::format("unknown mapping preset '{}'; valid preset: default", a.name));
  if (a.dry_run) {
    print_mapping_v7(json, "mapping_preset_dry_run", pj::Jc2MappingV7Config::default_template());
    co_return CmdOutcome{};
  }
  // The default preset is the firmware's own table: asking for a reset applies it.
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

asio::awaitable<CmdOutcome> run_diff(const PeripheralSite& site, const Jc2CommonArgs& common,
                                     const cj::Jc2MappingFileArgs& a, bool json) {
  auto file = load_mapping_v7_file(a.file, false);
  if (!file) co_return std::unexpected(file.error());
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

asio::awaitable<CmdOutcome> run_set(const PeripheralSite& site, const Jc2CommonArgs& common,
                                    const cj::Jc2MappingSetArgs& a, bool json) {
  me::Change change = [settings = cj::mapping_settings_of(a)](me::Table& t) {
    return pj::apply_mapping_settings(t, settings);
  };
  const me::Store store{.dry_run = a.dry_run, .readback = a.readback};
  auto outcome = co_await edit_mapping_v7(site, common, std::move(change), store, json);
  co_return shown(outcome, "mapping_set", "JC2 v0.07 mapping switches updated via BLE.", json);
}

asio::awaitable<CmdOutcome> run_bind(const PeripheralSite& site, const Jc2CommonArgs& common,
                                     const cj::Jc2MappingBindArgs& a, bool json) {
  const mw::MappingBind bind{.target = a.target,
                             .source = a.source,
                             .to = a.to,
                             .values = {a.scale, a.value, a.sensitivity, a.invert, a.param, a.threshold, a.deadzone}};
  auto entry = bind.entry();
  if (!entry) co_return std::unexpected(entry.error());
  std::vector<pj::Jc2MappingV7Entry> added{*entry};
  const me::Store store{.dry_run = a.dry_run, .readback = a.readback};
  co_return co_await add_entries(site, common, std::move(added), a.append, store, "mapping_bind",
                                 "JC2 v0.07 mapping bind updated via BLE.", json);
}

asio::awaitable<CmdOutcome> run_vector(const PeripheralSite& site, const Jc2CommonArgs& common,
                                       const cj::Jc2MappingVectorArgs& a, bool json) {
  const mw::MappingVector vector{.target = a.target,
                                 .source = a.source,
                                 .x = a.x,
                                 .y = a.y,
                                 .left = a.left,
                                 .right = a.right,
                                 .up = a.up,
                                 .down = a.down,
                                 .deadzone = a.deadzone};
  auto entries = vector.entries();
  if (!entries) co_return std::unexpected(entries.error());
  const me::Store store{.dry_run = a.dry_run, .readback = a.readback};
  co_return co_await add_entries(site, common, std::move(*entries), a.append, store, "mapping_vector",
                                 "JC2 v0.07 mapping vector updated via BLE.", json);
}

// A file check needs no adapter: it opens no Bluetooth.
int run_validate_here(const Jc2MappingValidateArgs& a, app::Context& ctx) {
  return status_of(run_validate(a, ctx.json()));
}

}  // namespace

app::Subcommands mapping_subcommands() {
  using cj::link_row;
  using cj::word_row;
  static constexpr app::Subcommand rows[] = {
      link_row<Link, on_site<run_get>>("get", "Read v0.07 mapping from the Ondrel over BLE"),
      link_row<Link, on_site<run_reset>>("reset", "Reset v0.07 mapping to firmware defaults over BLE"),
      word_row<Link, cj::mapping_file_arguments, cj::read_mapping_file, on_site<run_export>>(
          "export", "Export v0.07 mapping JSON over BLE"),
      word_row<Link, cj::mapping_import_arguments, cj::read_mapping_import, on_site<run_import>>(
          "import", "Import v0.07 mapping JSON over BLE"),
      cj::row<mapping_validate_arguments, read_mapping_validate, run_validate_here>(
          "validate", "Validate a v0.07 mapping JSON file locally"),
      word_row<Link, cj::mapping_preset_arguments, cj::read_mapping_preset, on_site<run_preset>>(
          "preset", "Apply a named preset over BLE"),
      word_row<Link, cj::mapping_file_arguments, cj::read_mapping_file, on_site<run_diff>>(
          "diff", "Diff a mapping JSON file against the Ondrel over BLE"),
      word_row<Link, cj::mapping_set_arguments, cj::read_mapping_set, on_site<run_set>>(
          "set", "Edit common v0.07 top-level mapping switches over BLE"),
      word_row<Link, cj::mapping_bind_arguments, cj::read_mapping_bind, on_site<run_bind>>(
          "bind", "Bind one named JoyCon2 source to one named output target over BLE"),
      word_row<Link, cj::mapping_vector_arguments, cj::read_mapping_vector, on_site<run_vector>>(
          "vector", "Map one stick direction or button to a mouse movement vector over BLE"),
  };
  return rows;
}

}  // namespace zv::cli::commands::ble::jc2
