// The v0.07 mapping table over the session's peripheral, through the adapter client's table
// operations: the transfers, the `jc2 mapping` command, the switches, IMU priority and button
// shortcut, and the legacy 45-byte record.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/device_common/reports.hpp>
#include <zv/cli/device_common/session_args.hpp>
#include <zv/cli/device_common/shared.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/operations.hpp>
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
using nlohmann::json;
using std::chrono::milliseconds;

using Sub = pj::Jc2SubCommand;

// The session's words for the faults of a table transfer.
constexpr ops::TransferTexts transfer_texts{
    .invalid_info = "invalid JC2 mapping v7 info: total_len={total_len} max_chunk={chunk}",
    .short_chunk = "short JC2 mapping v7 chunk",
    .bad_chunk = "bad JC2 mapping v7 chunk offset={offset} len={length}",
};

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
      : carrier(s.peripheral, {.subscribe_bound = s.bounds.subscribe}), sent(carrier), limit(s.bounds.transfer) {}
  bh::PeripheralExchange carrier;
  adapter::RecordingExchange sent;
  milliseconds limit;

  // An operation's failure in the session's words: a refusal named by the sub-command refused,
  // a reply that does not decode by what it holds, a transfer fault by its text, the exchange's
  // own failures as every JC2 request of the session words them.
  LineError worded(const device::OndrelDeviceError& e) const {
    const auto sub = static_cast<Sub>(sent.last_code());
    switch (e.kind) {
      case device::OndrelDeviceError::Kind::Jc2Rejected:
        return line_error(
            status_failure(pj::sub_command_name(sent.last_code()).value_or("?"), static_cast<std::uint8_t>(e.jc2_reject)));
      case device::OndrelDeviceError::Kind::Jc2Protocol:
        for (const auto& [s, what] : decode_words)
          if (s == sub) return line_error(fmt::format("{}: {}", what, e.jc2.message()));
        return line_error(e.jc2.message());
      case device::OndrelDeviceError::Kind::InfoParse:
        return line_error(e.text);
      default:
        return line_error(jc2_failure_text(e, sent));
    }
  }
  template <class T>
  LineResult<T> worded(device::DeviceResult<T> r) const {
    if (!r) return std::unexpected(worded(r.error()));
    return std::move(*r);
  }
};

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

void print_outcome(bool as_json, json members, std::string_view line) {
  if (as_json)
    output::print_json_line(members);
  else
    output::info(line);
}

// Ends a change: readback printout, or the outcome record.
asio::awaitable<Done> finish_change(LocalSession& s, bool readback, bool as_json, std::string_view readback_label,
                                    json members, std::string_view line) {
  if (readback) {
    auto t = co_await read_mapping_v7(s);
    if (!t) co_return std::unexpected(t.error());
    print_mapping_v7(as_json, readback_label, *t);
  } else {
    print_outcome(as_json, std::move(members), line);
  }
  co_return Done{};
}

json action_ok(std::string_view action) { return json{{"action", action}, {"ok", true}}; }

// Ends a change of the table named `action` ("mapping_set"): the dry run's printout, or the
// write and its outcome.
asio::awaitable<Done> store_change(LocalSession& s, const pj::Jc2MappingV7Config& table, bool dry_run, bool readback,
                                   bool as_json, std::string action, std::string_view line) {
  if (dry_run) {
    print_mapping_v7(as_json, action + "_dry_run", table);
    co_return Done{};
  }
  auto w = co_await write_mapping_v7(s, table);
  if (!w) co_return w;
  co_return co_await finish_change(s, readback, as_json, action + "_readback", action_ok(action), line);
}

// Ends a switch of the table: the write, then `line` or the text printout read back as `label`.
asio::awaitable<Done> store_switch(LocalSession& s, pj::Jc2MappingV7Config& table, bool readback,
                                   std::string_view label, std::string line) {
  table.finalize();
  auto w = co_await write_mapping_v7(s, table);
  if (!w) co_return w;
  if (!readback) {
    output::info(line);
    co_return Done{};
  }
  auto back = co_await read_mapping_v7(s);
  if (!back) co_return std::unexpected(back.error());
  print_mapping_v7(false, label, *back);
  co_return Done{};
}

// The legacy record read back with the members of `patch` over it; `read_failed` and
// `decode_failed` begin the failures.
asio::awaitable<LineResult<json>> merged_legacy(LocalSession& s, const json& patch, std::string_view read_failed,
                                                std::string_view decode_failed) {
  TableLink link(s);
  auto payload = co_await read_legacy(link);
  if (!payload) co_return std::unexpected(legacy_failure(link, payload.error(), read_failed));
  auto current = pj::Jc2MappingConfig::parse_payload(*payload);
  if (!current) co_return fail(fmt::format("{}: {}", decode_failed, current.error().message()));
  auto merged = current->to_json_value();
  for (auto it = patch.begin(); it != patch.end(); ++it) merged[it.key()] = it.value();
  co_return merged;
}

}  // namespace

asio::awaitable<LineResult<pj::Jc2MappingV7Config>> read_mapping_v7(LocalSession& s) {
  TableLink link(s);
  auto table = co_await ops::read_mapping_v7(link.sent, link.limit, transfer_texts);
  co_return link.worded(std::move(table));
}

// The pieces keep to the max_chunk the adapter reports: an adapter may refuse larger ones.
asio::awaitable<Done> write_mapping_v7(LocalSession& s, const pj::Jc2MappingV7Config& table) {
  TableLink link(s);
  auto done = co_await ops::write_mapping_v7(link.sent, table, link.limit, transfer_texts, ops::WriteChunks::adapter_max);
  if (!done) co_return std::unexpected(link.worded(done.error()));
  co_return Done{};
}

asio::awaitable<Done> reset_mapping_v7(LocalSession& s) {
  TableLink link(s);
  auto done = co_await ops::reset_mapping_v7(link.sent, link.limit);
  if (!done) co_return std::unexpected(link.worded(done.error()));
  co_return Done{};
}

asio::awaitable<Done> bind_mapping_entry(LocalSession& s, const MappingBindRequest& req) {
  auto table = co_await read_mapping_v7(s);
  if (!table) co_return std::unexpected(table.error());
  auto& entries = table->entries;
  if (!req.append)
    std::erase_if(entries, [&](const pj::Jc2MappingV7Entry& e) { return e.same_replacement_key(req.entry); });
  if (entries.size() >= pj::mapping_v7_max_entries)
    co_return fail("JC2 mapping table is full; remove an entry or use --append=false replacement");
  entries.push_back(req.entry);
  table->finalize();
  co_return co_await store_change(s, *table, req.dry_run, req.readback, req.json, req.label,
                                  "JC2 v0.07 mapping bind updated via BLE session.");
}

asio::awaitable<Done> verify_mapping_readback(LocalSession& s, const pj::Jc2MappingConfig& written) {
  TableLink link(s);
  auto payload = co_await read_legacy(link);
  if (!payload) co_return std::unexpected(legacy_failure(link, payload.error(), "JC2 mapping readback failed"));
  auto read = pj::Jc2MappingConfig::parse_payload(*payload);
  if (!read) co_return fail(fmt::format("JC2 mapping readback decode failed: {}", read.error().message()));
  if (!(*read == written)) co_return fail("JC2 mapping readback did not match written config");
  co_return Done{};
}

asio::awaitable<Done> run_mapping_command(WordCursor& words, LocalSession& s) {
  const std::string sub(words.next().value_or(""));
  const auto args = words.rest();
  auto has = [&](std::string_view w) { return std::find(args.begin(), args.end(), w) != args.end(); };

  if (sub.empty() || sub == "print" || sub == "get" || sub == "show") {
    auto t = co_await read_mapping_v7(s);
    if (!t) co_return std::unexpected(t.error());
    print_mapping_v7(has("--json"), "mapping_get", *t);
    co_return Done{};
  }
  if (sub == "set") {
    auto a = parse_mapping_set_args(args);
    if (!a) co_return fail(std::move(a.error()));
    auto t = co_await read_mapping_v7(s);
    if (!t) co_return std::unexpected(t.error());
    auto applied = apply_mapping_settings(*t, *a);
    if (!applied) co_return fail(std::move(applied.error()));
    co_return co_await store_change(s, *t, a->dry_run, a->readback, a->json, "mapping_set",
                                    "JC2 v0.07 mapping switches updated via BLE session.");
  }
  if (sub == "bind") {
    auto a = parse_mapping_bind_args(args);
    if (!a) co_return fail(std::move(a.error()));
    pj::BindOptions opts{.scale = a->scale,
                         .value = a->value,
                         .sensitivity = a->sensitivity,
                         .invert = a->invert,
                         .param = a->param,
                         .threshold = a->threshold,
                         .deadzone = a->deadzone};
    auto entry = pj::bind_mapping(a->target, a->source, a->to, opts);
    if (!entry) co_return fail(fmt::format("invalid mapping bind: {}", entry.error()));
    MappingBindRequest req{"mapping_bind", *entry, a->append, a->dry_run, a->readback, a->json};
    co_return co_await bind_mapping_entry(s, req);
  }
  if (sub == "vector") {
    auto a = parse_mapping_vector_args(args);
    if (!a) co_return fail(std::move(a.error()));
    auto axes = pj::resolve_vector_axes(a->x, a->y, a->left, a->right, a->up, a->down);
    if (!axes) co_return fail(fmt::format("invalid mapping vector: {}", axes.error()));
    auto added = pj::bind_mouse_vector(a->target, a->source, axes->x, axes->y, a->deadzone);
    if (!added) co_return fail(fmt::format("invalid mapping vector: {}", added.error()));
    if (added->empty()) co_return fail("JC2 mapping vector produced no entries");
    auto t = co_await read_mapping_v7(s);
    if (!t) co_return std::unexpected(t.error());
    if (!a->append) {
      const auto key = added->front();
      std::erase_if(t->entries, [&](const pj::Jc2MappingV7Entry& e) { return e.same_replacement_key(key); });
    }
    if (t->entries.size() + added->size() > pj::mapping_v7_max_entries)
      co_return fail("JC2 mapping table is full; remove an entry or use --append=false replacement");
    pj::append_v7_entries(t->entries, std::move(*added));
    t->finalize();
    co_return co_await store_change(s, *t, a->dry_run, a->readback, a->json, "mapping_vector",
                                    "JC2 v0.07 mapping vector updated via BLE session.");
  }
  if (sub == "import") {
    auto a = parse_mapping_file_arg(args, true);
    if (!a) co_return fail(std::move(a.error()));
    auto t = jc2::load_mapping_v7_file(a->path, true);
    if (!t) co_return fail(std::move(t.error()));
    co_return co_await store_change(s, *t, a->dry_run, a->readback, a->json, "mapping_import",
                                    "JC2 v0.07 mapping imported via BLE session.");
  }
  if (sub == "export") {
    auto a = parse_mapping_file_arg(args, false);
    if (!a) co_return fail(std::move(a.error()));
    auto t = co_await read_mapping_v7(s);
    if (!t) co_return std::unexpected(t.error());
    auto saved = jc2::write_mapping_json(a->path, *t);
    if (!saved) co_return fail(std::move(saved.error()));
    print_outcome(a->json, json{{"action", "mapping_export"}, {"file", a->path}, {"ok", true}},
                  fmt::format("JC2 v0.07 mapping exported to '{}'.", a->path));
    co_return Done{};
  }
  if (sub == "diff") {
    auto a = parse_mapping_file_arg(args, false);
    if (!a) co_return fail(std::move(a.error()));
    auto file = jc2::load_mapping_v7_file(a->path, false);
    if (!file) co_return fail(std::move(file.error()));
    auto t = co_await read_mapping_v7(s);
    if (!t) co_return std::unexpected(t.error());
    const bool same = *t == *file;
    if (a->json) {
      // Members in this order, as the one-line result promises.
      output::write_json_stdout(fmt::format(
          R"({{"action":"mapping_diff","device_crc16":{},"device_entries":{},"file_crc16":{},"file_entries":{},"ok":true,"result":"{}"}})",
          t->crc16, t->entry_count, file->crc16, file->entry_count, same ? "same" : "different"));
    } else if (same) {
      output::info("Device mapping matches file over BLE session.");
    } else {
      output::warn(fmt::format("Device mapping differs: device crc=0x{:04x}/{} entries, file crc=0x{:04x}/{} entries.",
                               t->crc16, t->entry_count, file->crc16, file->entry_count));
    }
    co_return Done{};
  }
  if (sub == "validate") {
    auto a = parse_mapping_file_arg(args, false);
    if (!a) co_return fail(std::move(a.error()));
    auto file = jc2::load_mapping_v7_file(a->path, false);
    if (!file) co_return fail(std::move(file.error()));
    if (auto ok = pj::check_nspro_y_directions(*file); !ok)
      co_return fail(fmt::format("invalid mapping v7: {}", ok.error().message()));
    print_mapping_v7(a->json, "mapping_validate", *file);
    co_return Done{};
  }
  if (sub == "reset") {
    auto a = parse_readback_json_flags(args);
    if (!a) co_return fail(std::move(a.error()));
    auto r = co_await reset_mapping_v7(s);
    if (!r) co_return r;
    co_return co_await finish_change(s, a->readback, a->json, "mapping_reset_readback", action_ok("mapping_reset"),
                                     "JC2 v0.07 mapping reset to firmware defaults via BLE session.");
  }
  if (sub == "preset") {
    auto a = parse_mapping_preset_args(args);
    if (!a) co_return fail(std::move(a.error()));
    if (a->name != "default")
      co_return fail(fmt::format("unknown mapping preset '{}'; valid preset: default", a->name));
    if (a->dry_run) {
      print_mapping_v7(a->json, "mapping_preset_dry_run", pj::Jc2MappingV7Config::default_template());
      co_return Done{};
    }
    auto r = co_await reset_mapping_v7(s);
    if (!r) co_return r;
    json members{{"action", "mapping_preset"}, {"ok", true}, {"preset", a->name}};
    co_return co_await finish_change(s, a->readback, a->json, "mapping_preset_readback", std::move(members),
                                     "JC2 v0.07 mapping preset applied via BLE session.");
  }
  co_return warned(fmt::format(
      "usage: jc2 mapping [print|get|show|set|bind|vector|import|export|diff|validate|reset|preset], unknown "
      "subcommand: {}",
      sub));
}

asio::awaitable<Done> set_source_switch(bool enable, WordCursor& words, LocalSession& s) {
  std::vector<std::string> args;
  bool readback = false;
  for (const auto& w : words.rest()) {
    if (w == "--readback")
      readback = true;
    else
      args.push_back(w);
  }
  if (args.empty())
    co_return warned(
        "usage: jc2 enable|disable <button <source>|left-stick|right-stick|left-imu|right-imu> [--readback]");
  const auto& what = args[0];
  if (what == "button" && args.size() < 2) co_return warned("usage: jc2 enable|disable button <source> [--readback]");
  const auto which = pj::parse_source_switch(what);
  if (!which)
    co_return warned(fmt::format(
        "unknown JC2 source switch '{}'. Use button, left-stick, right-stick, left-imu, or right-imu.", what));
  auto t = co_await read_mapping_v7(s);
  if (!t) co_return std::unexpected(t.error());
  const auto source = args.size() > 1 ? std::optional<std::string_view>(args[1]) : std::nullopt;
  if (auto set = pj::set_source_switch(*t, *which, source, enable); !set) {
    using Kind = pj::SwitchRefusal::Kind;
    switch (set.error().kind) {
      case Kind::missing_source:  // the usage above has asked for it
      case Kind::bad_source:
        co_return fail(fmt::format("invalid button source: {}", set.error().text));
      case Kind::not_a_button:
        co_return fail(fmt::format("source '{}' is not a JoyCon2 button", set.error().text));
      case Kind::both_sides:
        co_return fail("button source cannot use side 'both'");
    }
  }
  co_return co_await store_switch(s, *t, readback, "mapping_switch_readback",
                                  fmt::format("JC2 source {}.", enable ? "enabled" : "disabled"));
}

asio::awaitable<Done> run_imu_priority(WordCursor& words, LocalSession& s) {
  bool readback = false;
  std::optional<std::string> word;
  for (const auto& w : words.rest()) {
    if (w == "--readback")
      readback = true;
    else if (!word)
      word = w;
  }
  if (!word) co_return fail("usage: jc2 imu-priority <right|left|first-active|none> [--readback]");
  auto t = co_await read_mapping_v7(s);
  if (!t) co_return std::unexpected(t.error());
  auto priority = pj::parse_imu_priority(*word);
  if (!priority) co_return fail(std::move(priority.error()));
  t->imu_priority = *priority;
  co_return co_await store_switch(s, *t, readback, "imu_priority_readback",
                                  fmt::format("JC2 IMU priority set to {}", *word));
}

asio::awaitable<Done> run_button(WordCursor& words, LocalSession& s) {
  auto a = parse_jc2_button_args(words.rest());
  if (!a) co_return fail(std::move(a.error()));
  auto canonical = pj::normalize_mapping_source(a->source);
  if (!canonical) co_return fail(fmt::format("invalid button source: {}", canonical.error()));
  const std::string device = a->target_device.value_or(std::string(zv::ble::device_mode_name(s.mode)));
  auto target = pj::parse_mapping_target(device, a->target);
  if (!target) co_return fail(fmt::format("invalid button target: {}", target.error()));
  auto default_param = pj::parse_source_and_target(target->mode, *canonical, target->target, 100, 0, 0);
  if (!default_param) co_return fail(fmt::format("invalid button shortcut: {}", default_param.error()));
  auto entry = *default_param;
  if (a->param) entry.param = *a->param;
  MappingBindRequest req{"button", entry, a->append, a->dry_run, a->readback, false};
  co_return co_await bind_mapping_entry(s, req);
}

asio::awaitable<Done> run_legacy_mapping(std::string_view sub, WordCursor& words, LocalSession& s) {
  auto write_record = [&](pj::Jc2MappingConfig record, std::string_view failed_name,
                          std::string_view done) -> asio::awaitable<Done> {
    record.checksum = record.compute_checksum();
    TableLink link(s);
    auto written = co_await ops::write_mapping(link.sent, record, link.limit);
    if (!written) co_return std::unexpected(legacy_failure(link, written.error(), fmt::format("JC2 {} failed", failed_name)));
    auto v = co_await verify_mapping_readback(s, record);
    if (!v) co_return v;
    output::info(fmt::format("{} (checksum=0x{:02x})", done, record.checksum));
    co_return Done{};
  };

  if (sub == "read-mapping") {
    TableLink link(s);
    auto payload = co_await read_legacy(link);
    if (!payload) co_return std::unexpected(legacy_failure(link, payload.error(), "JC2 read-mapping failed"));
    const auto rec = pj::Jc2MappingConfig::parse_payload(*payload);
    if (!rec)
      co_return fail(fmt::format("JC2 mapping decode failed: {}; raw={}", rec.error().message(), raw_list(*payload)));
    output::info("JC2 mapping read via BLE:");
    output::info(rec->write_json(true));
    co_return Done{};
  }
  if (sub == "write-mapping") {
    constexpr std::string_view usage = "usage: jc2 write-mapping <path>|--file <path>";
    auto w = words.next();
    std::string path;
    if (!w) co_return warned_with_usage("missing mapping file path", usage);
    if (*w == "--file") {
      auto p = words.next();
      if (!p) co_return warned_with_usage("missing path after --file", usage);
      path = *p;
    } else if (w->starts_with("--file=")) {
      path = w->substr(7);
    } else {
      path = *w;
    }
    auto value = read_json_list_file(path);
    if (!value) co_return warned(value.error());
    if (auto full = pj::Jc2MappingConfig::from_json_value(*value))
      co_return co_await write_record(*full, "write-mapping", "JC2 mapping written via BLE");
    // Neither a record nor a patch: writing the current record back would report a change that
    // never happened, so the file is refused and nothing is written.
    if (!value->is_object())
      co_return warned("mapping JSON is not a full config or valid patch: the file must hold a JSON object");
    auto merged = co_await merged_legacy(s, *value, "Cannot merge partial mapping: read-mapping failed",
                                         "Cannot merge partial mapping: decode failed");
    if (!merged) co_return std::unexpected(merged.error());
    auto record = pj::Jc2MappingConfig::from_json_value(*merged);
    if (!record)
      co_return warned(fmt::format("mapping JSON is not a full config or valid patch: {}", record.error().message));
    co_return co_await write_record(*record, "write-mapping", "JC2 mapping written via BLE");
  }
  // set-mapping
  auto patch = parse_set_mapping_args(words.rest());
  if (!patch)
    co_return warned_with_usage(patch.error(), "usage: jc2 set-mapping [--file <path>] --field name=value ...");
  auto merged = co_await merged_legacy(s, *patch, "JC2 set-mapping readback failed", "JC2 set-mapping decode failed");
  if (!merged) co_return std::unexpected(merged.error());
  auto record = pj::Jc2MappingConfig::from_json_value(*merged);
  if (!record) co_return warned(fmt::format("mapping patch produced invalid config: {}", record.error().message));
  co_return co_await write_record(*record, "set-mapping", "JC2 mapping updated via BLE");
}

}  // namespace zv::cli::commands::ble::session
