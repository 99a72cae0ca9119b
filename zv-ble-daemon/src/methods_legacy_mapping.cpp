// `peripheral.jc2 read-mapping|write-mapping|set-mapping`: the adapter's legacy 45-byte mapping
// record read, replaced from a file or patched from `name=value` words, written with
// WRITE_MAPPING and checked by reading it back. Read, write and read-back hold the exchange
// lock together.
#include "methods_mapping.hpp"
#include "options.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include <zv/ble_daemon/transfer.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/protocol/jc2_mapping.hpp>

#include "client_file.hpp"

namespace zv::ble_daemon::methods {
namespace {

namespace jc2 = zv::protocol::jc2;
namespace ops = zv::device_ondrel::operations;
namespace adapter = zv::device_ondrel::client;
namespace mw = zv::adapter_words;
using Sub = jc2::Jc2SubCommand;
using nlohmann::json;
using rpc::RpcError;
using Record = jc2::Jc2MappingConfig;

mw::WordResult<json> parse_json_file(const std::string& path, const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected("Invalid JSON in '" + path + "': " + e.what());
  }
}

// A file the client names, as JSON; the failure in the daemon's words.
asio::awaitable<mw::WordResult<json>> read_json_file(std::string path) {
  auto text = co_await read_client_file(path);
  if (!text) co_return std::unexpected("Failed to read '" + path + "': " + text.error());
  co_return parse_json_file(path, *text);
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

asio::awaitable<Result> read_mapping(std::shared_ptr<state::DaemonState> st, std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  auto guard = co_await transfer::exchange_lock(*st, "JC2 request cancelled");
  if (!guard) co_return std::unexpected(guard.error());
  device_ondrel::ble_host::PeripheralExchange carrier(*p);
  adapter::RecordingExchange sent(carrier);
  auto mapping = co_await ops::read_mapping(sent, timeout);
  guard->unlock();
  // A refusal is an answer: the reply shows its status.
  const bool refused = !mapping && mapping.error().kind == device_ondrel::OndrelDeviceError::Kind::Jc2Rejected;
  if (!mapping && !refused) co_return std::unexpected(transfer::worded(mapping.error(), sent));
  json r = json::object();
  r["action"] = "read-mapping";
  r["status"] = refused ? static_cast<std::uint8_t>(mapping.error().jc2_reject) : std::uint8_t{0};
  r["sub"] = std::to_underlying(Sub::READ_MAPPING);
  r["ok"] = !refused;
  if (refused) co_return r;
  r["mapping"] = mapping->to_json_value();
  co_return r;
}

asio::awaitable<Result> handle_legacy_mapping_write(std::shared_ptr<state::DaemonState> st, std::string word,
                                                    std::vector<std::string> args, std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  std::optional<Record> given;
  json patch;
  std::string context;
  if (word == "write-mapping") {
    auto path = mw::read_mapping_file_path(args);
    if (!path) co_return fail(std::move(path.error()));
    auto value = co_await read_json_file(*path);
    if (!value) co_return fail(std::move(value.error()));
    if (auto whole = Record::from_json_value(*value)) given = std::move(*whole);
    // A value that is neither a record nor an object patches nothing: the record read is
    // written back as it is.
    patch = std::move(*value);
    context = "invalid mapping JSON: ";
  } else {
    const mw::PatchFileReader read = read_json_file;
    auto pieces = mw::read_set_mapping(args);
    auto built = co_await mw::build_legacy_patch(std::move(pieces), read);
    if (!built) co_return fail(std::move(built.error()));
    patch = std::move(*built);
    context = "invalid mapping patch: ";
  }
  auto guard = co_await transfer::exchange_lock(*st, "mapping request cancelled");
  if (!guard) co_return std::unexpected(guard.error());
  Record record;
  if (given) {
    record = std::move(*given);
  } else {
    auto current = co_await read_legacy(*p, timeout);
    if (!current) co_return std::unexpected(current.error());
    auto converted = mw::patched_record(*current, patch);
    if (!converted) co_return fail(context + converted.error());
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
