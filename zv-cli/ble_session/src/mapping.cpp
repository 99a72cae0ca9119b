// The v0.07 mapping table over the session's peripheral: the `jc2 mapping` words (a row each),
// the switches, IMU priority and button shortcut, and the legacy 45-byte record. Each word is
// read by the adapter vocabulary's reader in the session's dialect, and every change of the
// table is the one table edit of the adapter client, shown with the session's printer and texts.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/cli/jc2/files.hpp>
#include <zv/core/rows.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/mapping_edit.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>

#include "jc2_commands.hpp"
#include "session_words.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace pj = zv::protocol::jc2;
namespace ops = zv::device_ondrel::operations;
namespace adapter = zv::device_ondrel::client;
namespace bh = zv::device_ondrel::ble_host;
namespace device = zv::device_ondrel;
namespace mw = zv::adapter_words;
namespace me = zv::device_ondrel::mapping_edit;
using mw::Dialect;
using nlohmann::json;
using std::chrono::milliseconds;
using Words = std::span<const std::string>;

using Sub = pj::Jc2SubCommand;

constexpr std::string_view table_full = "JC2 mapping table is full; remove an entry or use --append=false replacement";

// What a reply that does not decode is called, by the request it answers (the v7 table is
// decoded once its last chunk is in).
constexpr std::pair<Sub, std::string_view> decode_words[] = {
    {Sub::MAPPING_V7_INFO, "decode mapping v7 info"},
    {Sub::READ_MAPPING_V7_CHUNK, "decode mapping v7"},
};

std::string status_failure(std::string_view name, std::uint8_t status) {
  return fmt::format("JC2 {} failed, status=0x{:02x}", name, status);
}

// The mapping operations over the session's peripheral: each request after the silent wait for
// the INFO_TX subscription, acknowledged within the session's transfer bound; the last request
// names a failure.
struct TableLink {
  explicit TableLink(const LocalSession& s)
      : carrier(s.peripheral, {.subscribe_bound = s.bounds.subscribe}),
        sent(carrier),
        limit(s.bounds.transfer),
        transfer{s.bounds.transfer} {}
  bh::PeripheralExchange carrier;
  adapter::RecordingExchange sent;
  milliseconds limit;
  me::Transfer transfer;

  // An operation's failure in the session's words: a refusal named by the sub-command refused,
  // a reply that does not decode by what it holds, a transfer fault as the BLE front ends word
  // it, the exchange's own failures as every JC2 request of the session words them.
  LineError worded(const device::OndrelDeviceError& e) const {
    const auto sub = static_cast<Sub>(sent.last_code());
    switch (mw::operation_failure(e)) {
      case mw::OperationFailure::jc2_refused:
        return line_error(
            status_failure(pj::sub_command_name(sent.last_code()).value_or("?"), static_cast<std::uint8_t>(e.jc2_reject)));
      case mw::OperationFailure::jc2_undecoded:
        for (const auto& [s, what] : decode_words)
          if (s == sub) return line_error(fmt::format("{}: {}", what, e.jc2.message()));
        return line_error(e.jc2.message());
      case mw::OperationFailure::transfer:
        return line_error(mw::transfer_text(e.transfer));
      case mw::OperationFailure::other:
        break;
    }
    return line_error(request_failure(e, sent.last_request()));
  }
  LineError worded(const me::Failure& f) const {
    if (const auto* refused = std::get_if<me::Refusal>(&f)) return line_error(refused->text);
    return worded(std::get<me::DeviceFailure>(f).error);
  }
};

asio::awaitable<LineResult<pj::Jc2MappingV7Config>> read_table(LocalSession& s) {
  TableLink link(s);
  auto table = co_await ops::read_mapping_v7(link.sent, link.limit);
  if (!table) co_return std::unexpected(link.worded(table.error()));
  co_return std::move(*table);
}

template <class T>
LineResult<T> refused(mw::WordResult<T> r) {
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

json action_ok(std::string_view action) { return json{{"action", action}, {"ok", true}}; }

void print_outcome(bool as_json, const json& members, std::string_view line) {
  if (as_json)
    app::output::print_json_line(members);
  else
    app::output::info(line);
}

// What a change did, as the session shows it: the table of a dry run or a readback under
// "{action}_dry_run" or "{action}_readback", else the outcome record (`members` with --json,
// `line` without).
Done shown(const TableLink& link, const me::EditResult& r, bool as_json, std::string_view action, const json& members,
           std::string_view line) {
  if (!r) return std::unexpected(link.worded(r.error()));
  switch (r->kind) {
    case me::Outcome::Kind::dry_run:
      print_mapping_v7(as_json, fmt::format("{}_dry_run", action), r->table);
      break;
    case me::Outcome::Kind::read_back:
      print_mapping_v7(as_json, fmt::format("{}_readback", action), r->table);
      break;
    case me::Outcome::Kind::written:
      print_outcome(as_json, members, line);
      break;
  }
  return Done{};
}

asio::awaitable<Done> edited(LocalSession& s, me::Change change, me::Store store, bool as_json, std::string action,
                             json members, std::string line) {
  TableLink link(s);
  auto r = co_await me::edit(link.sent, std::move(change), store, link.transfer);
  co_return shown(link, r, as_json, action, members, line);
}

// Entries in place of those of their key, shown as `action`.
asio::awaitable<Done> add_entries(LocalSession& s, std::vector<me::Entry> added, bool append, me::Store store,
                                  bool as_json, std::string action, std::string line) {
  auto change = me::adding(std::move(added), append, std::string(table_full));
  json members = action_ok(action);
  co_return co_await edited(s, std::move(change), store, as_json, std::move(action), std::move(members),
                            std::move(line));
}

asio::awaitable<Done> reset_as(LocalSession& s, bool readback, bool as_json, std::string action, json members,
                               std::string line) {
  TableLink link(s);
  auto r = co_await me::reset(link.sent, readback, link.transfer);
  co_return shown(link, r, as_json, action, members, line);
}

// --- The rows of `jc2 mapping` -------------------------------------------------------------------

asio::awaitable<Done> show_table(Words args, LocalSession& s) {
  const auto a = mw::read_mapping_show(args, Dialect::session);
  auto t = co_await read_table(s);
  if (!t) co_return std::unexpected(t.error());
  print_mapping_v7(a->json, "mapping_get", *t);
  co_return Done{};
}

asio::awaitable<Done> set_settings(Words args, LocalSession& s) {
  auto a = refused(mw::read_mapping_set(args, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  me::Change change = [settings = *a](me::Table& t) {
    return pj::apply_mapping_settings(t, settings, pj::yes_no_setting_words);
  };
  const me::Store store{.dry_run = a->dry_run, .readback = a->readback};
  json members = action_ok("mapping_set");
  co_return co_await edited(s, std::move(change), store, a->json, "mapping_set", std::move(members),
                            "JC2 v0.07 mapping switches updated via BLE session.");
}

asio::awaitable<Done> bind_entry(Words args, LocalSession& s) {
  auto a = refused(mw::read_mapping_bind(args, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  auto entry = refused(a->entry());
  if (!entry) co_return std::unexpected(entry.error());
  const me::Store store{.dry_run = a->dry_run, .readback = a->readback};
  std::vector<me::Entry> added{*entry};
  co_return co_await add_entries(s, std::move(added), a->append, store, a->json, "mapping_bind",
                                 "JC2 v0.07 mapping bind updated via BLE session.");
}

asio::awaitable<Done> bind_vector(Words args, LocalSession& s) {
  auto a = refused(mw::read_mapping_vector(args, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  auto added = refused(a->entries());
  if (!added) co_return std::unexpected(added.error());
  if (added->empty()) co_return fail("JC2 mapping vector produced no entries");
  const me::Store store{.dry_run = a->dry_run, .readback = a->readback};
  co_return co_await add_entries(s, std::move(*added), a->append, store, a->json, "mapping_vector",
                                 "JC2 v0.07 mapping vector updated via BLE session.");
}

asio::awaitable<Done> import_file(Words args, LocalSession& s) {
  auto a = refused(mw::read_file_options(args, mw::FileMode::import, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  auto t = jc2::load_mapping_v7_file(a->path, true);
  if (!t) co_return fail(std::move(t.error()));
  TableLink link(s);
  const me::Store store{.dry_run = a->dry_run, .readback = a->readback};
  auto r = co_await me::store(link.sent, std::move(*t), store, link.transfer);
  co_return shown(link, r, a->json, "mapping_import", action_ok("mapping_import"),
                  "JC2 v0.07 mapping imported via BLE session.");
}

asio::awaitable<Done> export_file(Words args, LocalSession& s) {
  auto a = refused(mw::read_file_options(args, mw::FileMode::plain, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  auto t = co_await read_table(s);
  if (!t) co_return std::unexpected(t.error());
  auto saved = jc2::write_mapping_json(a->path, *t);
  if (!saved) co_return fail(std::move(saved.error()));
  print_outcome(a->json, json{{"action", "mapping_export"}, {"file", a->path}, {"ok", true}},
                fmt::format("JC2 v0.07 mapping exported to '{}'.", a->path));
  co_return Done{};
}

asio::awaitable<Done> diff_file(Words args, LocalSession& s) {
  auto a = refused(mw::read_file_options(args, mw::FileMode::plain, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  auto file = jc2::load_mapping_v7_file(a->path, false);
  if (!file) co_return fail(std::move(file.error()));
  auto t = co_await read_table(s);
  if (!t) co_return std::unexpected(t.error());
  const bool same = *t == *file;
  if (a->json) {
    // Members in this order, as the one-line result promises.
    app::output::write_json_stdout(fmt::format(
        R"({{"action":"mapping_diff","device_crc16":{},"device_entries":{},"file_crc16":{},"file_entries":{},"ok":true,"result":"{}"}})",
        t->crc16, t->entry_count, file->crc16, file->entry_count, same ? "same" : "different"));
  } else if (same) {
    app::output::info("Device mapping matches file over BLE session.");
  } else {
    app::output::warn(
        fmt::format("Device mapping differs: device crc=0x{:04x}/{} entries, file crc=0x{:04x}/{} entries.", t->crc16,
                    t->entry_count, file->crc16, file->entry_count));
  }
  co_return Done{};
}

asio::awaitable<Done> validate_file(Words args, LocalSession&) {
  auto a = refused(mw::read_file_options(args, mw::FileMode::plain, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  auto file = jc2::load_mapping_v7_file(a->path, false);
  if (!file) co_return fail(std::move(file.error()));
  if (auto ok = pj::check_nspro_y_directions(*file); !ok)
    co_return fail(fmt::format("invalid mapping v7: {}", ok.error().message()));
  print_mapping_v7(a->json, "mapping_validate", *file);
  co_return Done{};
}

asio::awaitable<Done> reset_table(Words args, LocalSession& s) {
  auto a = refused(mw::read_mapping_reset(args, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  json members = action_ok("mapping_reset");
  co_return co_await reset_as(s, a->readback, a->json, "mapping_reset", std::move(members),
                              "JC2 v0.07 mapping reset to firmware defaults via BLE session.");
}

// The default preset is the firmware's own table: a reset applies it.
asio::awaitable<Done> apply_preset(Words args, LocalSession& s) {
  auto a = refused(mw::read_mapping_preset(args, Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  if (a->dry_run) {
    print_mapping_v7(a->json, "mapping_preset_dry_run", pj::Jc2MappingV7Config::default_template());
    co_return Done{};
  }
  json members{{"action", "mapping_preset"}, {"ok", true}, {"preset", a->name}};
  co_return co_await reset_as(s, a->readback, a->json, "mapping_preset", std::move(members),
                              "JC2 v0.07 mapping preset applied via BLE session.");
}

struct MappingRow {
  std::string_view word;
  asio::awaitable<Done> (*run)(Words args, LocalSession& s);
};
// Matched exactly; no word shows the table.
constexpr MappingRow mapping_rows[] = {
    {"", show_table},         {"print", show_table},     {"get", show_table},       {"show", show_table},
    {"set", set_settings},    {"bind", bind_entry},      {"vector", bind_vector},   {"import", import_file},
    {"export", export_file},  {"diff", diff_file},       {"validate", validate_file}, {"reset", reset_table},
    {"preset", apply_preset},
};

// --- The legacy record ---------------------------------------------------------------------------

// READ_MAPPING: the acknowledgement's payload, for the caller to decode and word.
asio::awaitable<device::DeviceResult<std::vector<std::uint8_t>>> read_legacy(TableLink& link) {
  co_return co_await ops::jc2_query(link.sent, Sub::READ_MAPPING, {}, link.limit);
}

// A legacy record request that the adapter refused as "{failed}, status=0x..", another failure
// in the session's words.
LineError legacy_failure(const TableLink& link, const device::OndrelDeviceError& e, std::string_view failed) {
  if (e.kind == device::OndrelDeviceError::Kind::Jc2Rejected)
    return line_error(fmt::format("{}, status=0x{:02x}", failed, static_cast<std::uint8_t>(e.jc2_reject)));
  return link.worded(e);
}

// The record the adapter holds; `read_failed` and `decode_failed` begin the failures.
asio::awaitable<LineResult<pj::Jc2MappingConfig>> current_legacy(LocalSession& s, std::string_view read_failed,
                                                                 std::string_view decode_failed) {
  TableLink link(s);
  auto payload = co_await read_legacy(link);
  if (!payload) co_return std::unexpected(legacy_failure(link, payload.error(), read_failed));
  auto current = pj::Jc2MappingConfig::parse_payload(*payload);
  if (!current) co_return fail(fmt::format("{}: {}", decode_failed, current.error().message()));
  co_return std::move(*current);
}

// The record read back must be the one written, checksum included.
asio::awaitable<Done> verify_mapping_readback(LocalSession& s, const pj::Jc2MappingConfig& written) {
  auto read = co_await current_legacy(s, "JC2 mapping readback failed", "JC2 mapping readback decode failed");
  if (!read) co_return std::unexpected(read.error());
  if (!(*read == written)) co_return fail("JC2 mapping readback did not match written config");
  co_return Done{};
}

// The record with its checksum, written (`word` names a refusal) and read back, then `done`.
asio::awaitable<Done> write_record(LocalSession& s, pj::Jc2MappingConfig record, std::string_view word,
                                   std::string_view done) {
  record.checksum = record.compute_checksum();
  TableLink link(s);
  auto written = co_await ops::write_mapping(link.sent, record, link.limit);
  if (!written) co_return std::unexpected(legacy_failure(link, written.error(), fmt::format("JC2 {} failed", word)));
  auto v = co_await verify_mapping_readback(s, record);
  if (!v) co_return v;
  app::output::info(fmt::format("{} (checksum=0x{:02x})", done, record.checksum));
  co_return Done{};
}

asio::awaitable<Done> read_record(Words, LocalSession& s) {
  TableLink link(s);
  auto payload = co_await read_legacy(link);
  if (!payload) co_return std::unexpected(legacy_failure(link, payload.error(), "JC2 read-mapping failed"));
  const auto rec = pj::Jc2MappingConfig::parse_payload(*payload);
  if (!rec)
    co_return fail(fmt::format("JC2 mapping decode failed: {}; raw={}", rec.error().message(), raw_list(*payload)));
  app::output::info("JC2 mapping read via BLE:");
  app::output::info(rec->write_json(true));
  co_return Done{};
}

asio::awaitable<Done> write_file_record(Words args, LocalSession& s) {
  auto path = mw::read_mapping_file_path(args);
  if (!path) co_return warned_with_usage(path.error(), "usage: jc2 write-mapping <path>|--file <path>");
  auto value = jc2::read_mapping_json_file(*path);
  if (!value) co_return warned(value.error());
  if (auto full = pj::Jc2MappingConfig::from_json_value(*value))
    co_return co_await write_record(s, *full, "write-mapping", "JC2 mapping written via BLE");
  // Neither a record nor a patch: writing the current record back would report a change that
  // never happened, so the file is refused and nothing is written.
  if (!value->is_object())
    co_return warned("mapping JSON is not a full config or valid patch: the file must hold a JSON object");
  auto current = co_await current_legacy(s, "Cannot merge partial mapping: read-mapping failed",
                                         "Cannot merge partial mapping: decode failed");
  if (!current) co_return std::unexpected(current.error());
  auto record = mw::patched_record(*current, *value);
  if (!record) co_return warned(fmt::format("mapping JSON is not a full config or valid patch: {}", record.error()));
  co_return co_await write_record(s, *record, "write-mapping", "JC2 mapping written via BLE");
}

asio::awaitable<Done> patch_record(Words args, LocalSession& s) {
  const mw::PatchFileReader read = [](std::string path) -> asio::awaitable<mw::WordResult<json>> {
    co_return jc2::read_mapping_json_file(path);
  };
  auto pieces = mw::read_set_mapping(args);
  auto patch = co_await mw::build_legacy_patch(std::move(pieces), read);
  if (!patch) co_return warned_with_usage(patch.error(), "usage: jc2 set-mapping [--file <path>] --field name=value ...");
  auto current = co_await current_legacy(s, "JC2 set-mapping readback failed", "JC2 set-mapping decode failed");
  if (!current) co_return std::unexpected(current.error());
  auto record = mw::patched_record(*current, *patch);
  if (!record) co_return warned(fmt::format("mapping patch produced invalid config: {}", record.error()));
  co_return co_await write_record(s, *record, "set-mapping", "JC2 mapping updated via BLE");
}

// `set-mapping` is the word the rest of the jc2 group hands over besides these.
constexpr MappingRow legacy_rows[] = {{"read-mapping", read_record}, {"write-mapping", write_file_record}};

}  // namespace

asio::awaitable<Done> run_mapping_command(WordCursor& words, LocalSession& s) {
  const std::string sub(words.next().value_or(""));
  const auto* row = core::find_row(mapping_rows, sub);
  if (!row)
    co_return warned(fmt::format(
        "usage: jc2 mapping [print|get|show|set|bind|vector|import|export|diff|validate|reset|preset], unknown "
        "subcommand: {}",
        sub));
  co_return co_await row->run(words.rest(), s);
}

asio::awaitable<Done> set_source_switch(bool enable, WordCursor& words, LocalSession& s) {
  // Every refusal of the words is a usage slip: the line goes on.
  auto a = mw::read_source_switch(enable, words.rest(), Dialect::session);
  if (!a) co_return warned(a.error());
  me::Change change = [w = *a](me::Table& t) { return mw::apply_source_switch(t, w, Dialect::session); };
  const me::Store store{.readback = a->readback};
  co_return co_await edited(s, std::move(change), store, false, "mapping_switch", json::object(),
                            fmt::format("JC2 source {}.", enable ? "enabled" : "disabled"));
}

asio::awaitable<Done> run_imu_priority(WordCursor& words, LocalSession& s) {
  auto a = refused(mw::read_imu_priority(words.rest(), Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  me::Change change = [w = *a](me::Table& t) { return mw::apply_imu_priority(t, w); };
  const me::Store store{.readback = a->readback};
  co_return co_await edited(s, std::move(change), store, false, "imu_priority", json::object(),
                            fmt::format("JC2 IMU priority set to {}", a->word));
}

asio::awaitable<Done> run_button(WordCursor& words, LocalSession& s) {
  auto a = refused(mw::read_button(words.rest(), Dialect::session));
  if (!a) co_return std::unexpected(a.error());
  auto entry = refused(a->entry(zv::ble::device_mode_name(s.mode)));
  if (!entry) co_return std::unexpected(entry.error());
  const me::Store store{.dry_run = a->dry_run, .readback = a->readback};
  std::vector<me::Entry> added{*entry};
  co_return co_await add_entries(s, std::move(added), a->append, store, false, "button",
                                 "JC2 v0.07 mapping bind updated via BLE session.");
}

asio::awaitable<Done> run_legacy_mapping(std::string_view sub, WordCursor& words, LocalSession& s) {
  const auto* row = core::find_row(legacy_rows, sub);
  co_return co_await (row ? row->run : patch_record)(words.rest(), s);
}

}  // namespace zv::cli::commands::ble::session
