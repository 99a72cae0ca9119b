// `peripheral.jc2 write-mapping|set-mapping`: the adapter's legacy 45-byte mapping record
// replaced from a file or patched from `name=value` words, written with WRITE_MAPPING and
// checked by reading it back. Read, write and read-back hold the exchange lock together.
#include "methods_mapping.hpp"
#include "options.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include <zv/core/hex.hpp>
#include <zv/core/number.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/protocol/jc2_mapping.hpp>

#include "client_file.hpp"
#include "transfer.hpp"

namespace zv::ble_daemon::methods {
namespace {

namespace jc2 = zv::protocol::jc2;
namespace ops = zv::device_ondrel::operations;
namespace adapter = zv::device_ondrel::client;
using Sub = jc2::Jc2SubCommand;
using nlohmann::json;
using rpc::RpcError;
using Record = jc2::Jc2MappingConfig;


std::expected<json, RpcError> parse_json_file(const std::string& path, const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return fail("Invalid JSON in '" + path + "': " + e.what());
  }
}

asio::awaitable<std::expected<json, RpcError>> read_json_file(std::string path) {
  auto text = co_await read_client_file(path);
  if (!text) co_return fail("Failed to read '" + path + "': " + text.error());
  co_return parse_json_file(path, *text);
}

void merge_object_into(json& base, const json& patch) {
  if (!base.is_object() || !patch.is_object()) return;
  for (auto it = patch.begin(); it != patch.end(); ++it) base[it.key()] = it.value();
}

json field_value(std::string_view v) {
  if (auto u = core::parse_int<std::uint64_t>(v); u && !v.empty() && v != "+") return json(*u);
  if (v.starts_with('-'))
    if (auto i = core::parse_int<std::int64_t>(v); i && v.size() > 1) return json(*i);
  return json(std::string(v));
}

std::expected<void, RpcError> parse_patch_field(json& patch, std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return fail("Invalid --field format: '" + std::string(text) + "'. Expected name=value.");
  patch[std::string(text.substr(0, eq))] = field_value(text.substr(eq + 1));
  return {};
}

// The patch of `set-mapping`: `--field` words and the objects of `--file` JSON files, merged in
// order.
asio::awaitable<std::expected<json, RpcError>> parse_set_mapping_args(std::vector<std::string> w) {
  json patch = json::object();
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::string& a = w[i];
    std::optional<std::string> file;
    if (a == "--file") {
      if (i + 1 >= w.size()) co_return fail("missing path after --file");
      file = w[++i];
    } else if (a.starts_with("--file=")) {
      file = a.substr(7);
    } else if (a == "--field") {
      if (i + 1 >= w.size()) co_return fail("missing value after --field");
      if (auto r = parse_patch_field(patch, w[++i]); !r) co_return std::unexpected(r.error());
    } else if (a.starts_with("--field=")) {
      if (auto r = parse_patch_field(patch, std::string_view(a).substr(8)); !r) co_return std::unexpected(r.error());
    } else if (a.find('=') != std::string::npos) {
      if (auto r = parse_patch_field(patch, a); !r) co_return std::unexpected(r.error());
    } else {
      co_return fail("unknown set-mapping argument: " + a);
    }
    if (file) {
      auto value = co_await read_json_file(*file);
      if (!value) co_return std::unexpected(value.error());
      if (!value->is_object()) co_return fail("Mapping patch '" + *file + "' must be a JSON object");
      merge_object_into(patch, *value);
    }
  }
  if (patch.empty()) co_return fail("no mapping patch fields supplied");
  co_return patch;
}

// READ_MAPPING with its status checked and its record decoded. The caller holds the lock.
asio::awaitable<std::expected<Record, RpcError>> read_legacy(const PeripheralHandle& p, std::chrono::milliseconds timeout) {
  device_ondrel::ble_host::PeripheralExchange carrier(p);
  adapter::RecordingExchange sent(carrier);
  auto record = co_await ops::read_mapping(sent, timeout);
  if (!record) co_return std::unexpected(transfer::worded(record.error(), sent, "JC2 read-mapping failed"));
  co_return std::move(*record);
}

}  // namespace

asio::awaitable<Result> handle_legacy_mapping_write(std::shared_ptr<state::DaemonState> st, std::string word,
                                                    std::vector<std::string> args, std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  std::optional<Record> given;
  json patch;
  std::string context;
  if (word == "write-mapping") {
    std::string path;
    if (args.empty()) co_return fail("missing mapping file path");
    if (args[0] == "--file") {
      if (args.size() < 2) co_return fail("missing path after --file");
      path = args[1];
    } else if (args[0].starts_with("--file=")) {
      path = args[0].substr(7);
    } else {
      path = args[0];
    }
    auto value = co_await read_json_file(path);
    if (!value) co_return std::unexpected(value.error());
    if (auto whole = Record::from_json_value(*value)) given = std::move(*whole);
    patch = std::move(*value);
    context = "invalid mapping JSON: ";
  } else {
    auto built = co_await parse_set_mapping_args(args);
    if (!built) co_return std::unexpected(built.error());
    patch = std::move(*built);
    context = "invalid mapping patch: ";
  }
  auto guard = co_await st->exchange_lock().lock();
  if (!guard) co_return std::unexpected(RpcError::make(-32000, "mapping request cancelled"));
  Record record;
  if (given) {
    record = std::move(*given);
  } else {
    auto current = co_await read_legacy(*p, timeout);
    if (!current) co_return std::unexpected(current.error());
    json merged = current->to_json_value();
    merge_object_into(merged, patch);
    auto converted = Record::from_json_value(merged);
    if (!converted) co_return fail(context + converted.error().message);
    record = std::move(*converted);
  }
  record.checksum = record.compute_checksum();
  const auto wire = record.copy_wire_bytes();
  // The reply shows the adapter's answer whatever its status, so the request goes out bare.
  auto ack = co_await jc2_request(*p, std::to_underlying(Sub::WRITE_MAPPING), core::Bytes(wire.begin(), wire.end()),
                                  timeout);
  if (!ack) co_return std::unexpected(ack.error());
  json r = json::object();
  r["ok"] = ack->status == 0;
  r["action"] = word;
  r["status"] = ack->status;
  r["sub"] = std::to_underlying(Sub::WRITE_MAPPING);
  r["payload_hex"] = core::hex::encode(ack->payload);
  r["checksum"] = "0x" + transfer::hex2(record.checksum);
  if (ack->status != 0) co_return r;
  auto back = co_await read_legacy(*p, timeout);
  if (!back) co_return std::unexpected(back.error());
  if (back->copy_wire_bytes() != wire)
    co_return std::unexpected(RpcError::make(-32000, "JC2 mapping readback did not match written config"));
  r["mapping"] = back->to_json_value();
  co_return r;
}

}  // namespace zv::ble_daemon::methods
