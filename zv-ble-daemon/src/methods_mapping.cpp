// `peripheral.jc2 mapping …`, its table shortcuts `enable`, `disable`, `imu-priority` and
// `button`: the adapter's v7 mapping table shown, edited (set, bind, vector, the switches, the
// IMU priority, one button), reset, compared with, exported to and imported from files, and
// validated. Every edit holds the exchange lock from its read to its write, so that edits of
// different connections never lose each other's changes.
#include "methods_mapping.hpp"

#include <nlohmann/json.hpp>

#include <zv/ble_daemon/transfer.hpp>
#include <zv/core/rows.hpp>
#include <zv/device_ondrel/mapping_edit.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>

#include "client_file.hpp"
#include "jc2_table.hpp"
#include "options.hpp"

namespace zv::ble_daemon::methods {
namespace {

namespace pj = zv::protocol::jc2;
namespace mw = zv::adapter_words;
namespace me = zv::device_ondrel::mapping_edit;
using jc2_table::mapping_reply;
using jc2_table::short_reply;
using jc2_table::V7;
using mw::Dialect;
using nlohmann::json;
using rpc::RpcError;
using transfer::exchange_lock;

constexpr std::string_view table_full = "JC2 mapping table is full; remove an entry or use --append";
// What a lock given up while waiting answers: the mapping family's words, and the shortcuts'.
constexpr std::string_view mapping_cancelled = "mapping request cancelled";
constexpr std::string_view shortcut_cancelled = "JC2 request cancelled";

template <class T>
std::expected<T, RpcError> refused(mw::WordResult<T> r) {
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

// The table read, changed and stored under the exchange lock, answered as `action` (`written`
// after a plain write).
asio::awaitable<Result> edited(std::shared_ptr<state::DaemonState> st, PeripheralHandle p, std::chrono::milliseconds timeout,
                               std::string_view cancelled, me::Change change, me::Store store, std::string action,
                               json written) {
  auto guard = co_await exchange_lock(*st, cancelled);
  if (!guard) co_return std::unexpected(guard.error());
  jc2_table::Site site(p, timeout);
  auto outcome = co_await me::edit(site.sent, std::move(change), store, site.transfer);
  if (!outcome) co_return std::unexpected(site.worded(outcome.error()));
  co_return jc2_table::edit_reply(*outcome, action, std::move(written));
}

// --- Files -----------------------------------------------------------------------------------------

std::expected<V7, RpcError> parse_mapping_file(const std::string& path, const std::string& text, bool import) {
  auto table = V7::deserialize_json(text);
  if (!table) return fail("Invalid JSON in '" + path + "': " + table.error().message);
  if (import) table->finalize();
  auto decoded = V7::parse(table->to_bytes());
  if (!decoded) return fail("invalid mapping v7: " + decoded.error().message());
  return std::move(*decoded);
}

asio::awaitable<std::expected<V7, RpcError>> load_mapping_file(std::string path, bool import) {
  auto text = co_await read_client_file(path);
  if (!text) co_return fail("Failed to read '" + path + "': " + text.error());
  co_return parse_mapping_file(path, *text, import);
}

std::expected<void, RpcError> save_mapping_file(const std::string& path, const V7& table) {
  auto written = write_client_file(path, table.write_json(true));
  if (!written) return fail(std::move(written.error()));
  return {};
}

// --- The rows of `mapping` ---------------------------------------------------------------------------

// One call of `mapping` as its row runs it: the words after the subcommand.
struct MappingCall {
  std::shared_ptr<state::DaemonState> st;
  PeripheralHandle p;
  std::vector<std::string> args;
  std::chrono::milliseconds timeout;
};

asio::awaitable<std::expected<V7, RpcError>> locked_read(const MappingCall& c) {
  auto guard = co_await exchange_lock(*c.st, mapping_cancelled);
  if (!guard) co_return std::unexpected(guard.error());
  co_return co_await jc2_table::read_v7(c.p, c.timeout);
}

// Entries in place of those of their key.
asio::awaitable<Result> add_entries(MappingCall c, std::vector<me::Entry> added, bool append, me::Store store,
                                    std::string action) {
  auto change = me::adding(std::move(added), append, std::string(table_full));
  json written = short_reply(action);
  co_return co_await edited(c.st, c.p, c.timeout, mapping_cancelled, std::move(change), store, std::move(action),
                            std::move(written));
}

asio::awaitable<Result> show_table(MappingCall c) {
  auto table = co_await locked_read(c);
  if (!table) co_return std::unexpected(table.error());
  co_return mapping_reply("mapping_get", *table);
}

asio::awaitable<Result> set_settings(MappingCall c) {
  auto o = refused(mw::read_mapping_set(c.args, Dialect::daemon));
  if (!o) co_return std::unexpected(o.error());
  // The session's switch words, yes and no among them.
  me::Change change = [settings = *o](V7& t) { return pj::apply_mapping_settings(t, settings, pj::yes_no_setting_words); };
  const me::Store store{.dry_run = o->dry_run, .readback = o->readback};
  json written = short_reply("mapping_set");
  co_return co_await edited(c.st, c.p, c.timeout, mapping_cancelled, std::move(change), store, "mapping_set",
                            std::move(written));
}

asio::awaitable<Result> bind_entry(MappingCall c) {
  auto o = refused(mw::read_mapping_bind(c.args, Dialect::daemon));
  if (!o) co_return std::unexpected(o.error());
  auto entry = refused(o->entry());
  if (!entry) co_return std::unexpected(entry.error());
  const me::Store store{.dry_run = o->dry_run, .readback = o->readback};
  std::vector<me::Entry> added{*entry};
  co_return co_await add_entries(std::move(c), std::move(added), o->append, store, "mapping_bind");
}

asio::awaitable<Result> bind_vector(MappingCall c) {
  auto o = refused(mw::read_mapping_vector(c.args, Dialect::daemon));
  if (!o) co_return std::unexpected(o.error());
  auto entries = refused(o->entries());
  if (!entries) co_return std::unexpected(entries.error());
  if (entries->empty()) co_return fail("JC2 mapping vector produced no entries");
  const me::Store store{.dry_run = o->dry_run, .readback = o->readback};
  co_return co_await add_entries(std::move(c), std::move(*entries), o->append, store, "mapping_vector");
}

// The file a file word names, loaded before any adapter traffic.
asio::awaitable<std::expected<std::pair<mw::FileOptions, V7>, RpcError>> file_table(const MappingCall& c,
                                                                                  mw::FileMode mode) {
  auto o = refused(mw::read_file_options(c.args, mode, Dialect::daemon));
  if (!o) co_return std::unexpected(o.error());
  auto table = co_await load_mapping_file(o->path, mode == mw::FileMode::import);
  if (!table) co_return std::unexpected(table.error());
  co_return std::pair{std::move(*o), std::move(*table)};
}

asio::awaitable<Result> diff_file(MappingCall c) {
  auto file = co_await file_table(c, mw::FileMode::plain);
  if (!file) co_return std::unexpected(file.error());
  auto table = co_await locked_read(c);
  if (!table) co_return std::unexpected(table.error());
  const V7& loaded = file->second;
  json r = short_reply("mapping_diff");
  r["result"] = *table == loaded ? "same" : "different";
  r["device_crc16"] = table->crc16;
  r["file_crc16"] = loaded.crc16;
  r["device_entries"] = table->entry_count;
  r["file_entries"] = loaded.entry_count;
  co_return r;
}

asio::awaitable<Result> export_file(MappingCall c) {
  auto o = refused(mw::read_file_options(c.args, mw::FileMode::plain, Dialect::daemon));
  if (!o) co_return std::unexpected(o.error());
  auto table = co_await locked_read(c);
  if (!table) co_return std::unexpected(table.error());
  if (auto saved = save_mapping_file(o->path, *table); !saved) co_return std::unexpected(saved.error());
  json r = short_reply("mapping_export");
  r["file"] = o->path;
  co_return r;
}

asio::awaitable<Result> import_file(MappingCall c) {
  auto file = co_await file_table(c, mw::FileMode::import);
  if (!file) co_return std::unexpected(file.error());
  auto& [o, loaded] = *file;
  if (o.dry_run) co_return mapping_reply("mapping_import_dry_run", loaded);
  auto guard = co_await exchange_lock(*c.st, mapping_cancelled);
  if (!guard) co_return std::unexpected(guard.error());
  jc2_table::Site site(c.p, c.timeout);
  const me::Store store{.readback = o.readback};
  auto outcome = co_await me::store(site.sent, std::move(loaded), store, site.transfer);
  if (!outcome) co_return std::unexpected(site.worded(outcome.error()));
  co_return jc2_table::edit_reply(*outcome, "mapping_import", short_reply("mapping_import"));
}

asio::awaitable<Result> validate_file(MappingCall c) {
  auto file = co_await file_table(c, mw::FileMode::plain);
  if (!file) co_return std::unexpected(file.error());
  if (auto ok = pj::check_nspro_y_directions(file->second); !ok)
    co_return fail("invalid mapping v7: " + ok.error().message());
  co_return mapping_reply("mapping_validate", file->second);
}

// RESET_MAPPING_V7 under the exchange lock, answered as `action`.
asio::awaitable<Result> reset_as(MappingCall c, bool readback, std::string action, json written) {
  auto guard = co_await exchange_lock(*c.st, mapping_cancelled);
  if (!guard) co_return std::unexpected(guard.error());
  jc2_table::Site site(c.p, c.timeout);
  auto outcome = co_await me::reset(site.sent, readback, site.transfer);
  if (!outcome) co_return std::unexpected(site.worded(outcome.error()));
  co_return jc2_table::edit_reply(*outcome, action, std::move(written));
}

asio::awaitable<Result> reset_table(MappingCall c) {
  auto o = refused(mw::read_mapping_reset(c.args, Dialect::daemon));
  if (!o) co_return std::unexpected(o.error());
  json written = short_reply("mapping_reset");
  co_return co_await reset_as(std::move(c), o->readback, "mapping_reset", std::move(written));
}

// The default preset is the firmware's own table: a reset applies it.
asio::awaitable<Result> apply_preset(MappingCall c) {
  auto o = refused(mw::read_mapping_preset(c.args, Dialect::daemon));
  if (!o) co_return std::unexpected(o.error());
  if (o->dry_run) co_return mapping_reply("mapping_preset_dry_run", V7::default_template());
  json written = short_reply("mapping_preset");
  written["preset"] = o->name;
  co_return co_await reset_as(std::move(c), o->readback, "mapping_preset", std::move(written));
}

struct MappingRow {
  std::string_view word;
  asio::awaitable<Result> (*run)(MappingCall c);
};
// The subcommand is matched byte for byte; no word, or the empty one, shows the table.
constexpr MappingRow mapping_rows[] = {
    {"", show_table},         {"get", show_table},        {"show", show_table},     {"print", show_table},
    {"set", set_settings},    {"bind", bind_entry},       {"vector", bind_vector},  {"diff", diff_file},
    {"reset", reset_table},   {"import", import_file},    {"export", export_file},  {"preset", apply_preset},
    {"validate", validate_file},
};

}  // namespace

asio::awaitable<Result> handle_jc2_mapping(std::shared_ptr<state::DaemonState> st, std::vector<std::string> words,
                                           std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  const std::string sub = words.empty() ? "" : words[0];
  const auto* row = core::find_row(mapping_rows, sub);
  if (!row) co_return fail("unknown jc2 mapping subcommand '" + sub + "'");
  if (!words.empty()) words.erase(words.begin());
  MappingCall call{std::move(st), *p, std::move(words), timeout};
  co_return co_await row->run(std::move(call));
}

asio::awaitable<Result> table_shortcut(std::shared_ptr<state::DaemonState> st, const std::string& word,
                                       const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  me::Change change;
  std::string action;
  json written = short_reply(word);
  bool readback = false;
  if (word == "imu-priority") {
    auto w = refused(mw::read_imu_priority(args, Dialect::daemon));
    if (!w) co_return std::unexpected(w.error());
    change = [words = *w](V7& t) { return mw::apply_imu_priority(t, words); };
    action = "imu_priority";
    written["value"] = w->word;
    readback = w->readback;
  } else {
    auto w = refused(mw::read_source_switch(word == "enable", args, Dialect::daemon));
    if (!w) co_return std::unexpected(w.error());
    change = [words = *w](V7& t) { return mw::apply_source_switch(t, words, Dialect::daemon); };
    action = "mapping_switch";
    written["source"] = w->what;
    readback = w->readback;
  }
  const me::Store store{.readback = readback};
  co_return co_await edited(std::move(st), *p, timeout, shortcut_cancelled, std::move(change), store, std::move(action),
                            std::move(written));
}

asio::awaitable<Result> handle_button_shortcut(std::shared_ptr<state::DaemonState> st, std::vector<std::string> words,
                                               std::string current_mode, std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  auto b = refused(mw::read_button(words, Dialect::daemon));
  if (!b) co_return std::unexpected(b.error());
  auto entry = refused(b->entry(current_mode));
  if (!entry) co_return std::unexpected(entry.error());
  const me::Store store{.dry_run = b->dry_run, .readback = b->readback};
  MappingCall call{std::move(st), *p, {}, timeout};
  std::vector<me::Entry> added{*entry};
  co_return co_await add_entries(std::move(call), std::move(added), b->append, store, "button");
}

}  // namespace zv::ble_daemon::methods
