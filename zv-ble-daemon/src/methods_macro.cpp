// `peripheral.macro`: the adapter's macros read, set, reset, compared with, exported to and
// imported from files, and validated, over the macro requests of the INFO channel. The words
// are read in the daemon's dialect (zv/adapter_words/macro.hpp), the transfers are the
// adapter client's, and each sub-command is a row.
#include <zv/ble_daemon/methods.hpp>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <zv/ble_daemon/state.hpp>
#include <zv/ble_daemon/transfer.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/rows.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/adapter_words/macro.hpp>
#include <zv/protocol/ondrel_macro.hpp>

#include "client_file.hpp"
#include "options.hpp"

namespace zv::ble_daemon::methods {
namespace {

namespace om = zv::protocol::ondrel_macro;
namespace mt = zv::device_ondrel::macro_transfer;
namespace words = zv::adapter_words;
namespace adapter = zv::device_ondrel::client;
using nlohmann::json;
using rpc::RpcError;
using words::Dialect;
using words::FileMode;
using Config = om::OndrelMacroV1Config;

json config_reply(std::string action, const Config& c) {
  json r = json::object();
  r["ok"] = true;
  r["action"] = std::move(action);
  r["crc32"] = c.crc32;
  r["trigger_count"] = c.triggers.size();
  r["frame_count"] = c.frames.size();
  r["macro"] = c.serialize_to_value();
  return r;
}

json plain_reply(std::string action) {
  json r = json::object();
  r["ok"] = true;
  r["action"] = std::move(action);
  return r;
}

std::expected<Config, RpcError> parse_macro_file(const std::string& path, const std::string& text) {
  auto doc = json::parse(text, nullptr, false);
  if (doc.is_discarded())
    return std::unexpected(RpcError::invalid_params("invalid JSON in '" + path + "': not a JSON document"));
  auto config = Config::from_document(doc);
  if (!config) return std::unexpected(RpcError::invalid_params("invalid Ondrel macro JSON: " + config.error().message));
  config->finalize();
  if (auto valid = config->validate(); !valid)
    return std::unexpected(RpcError::invalid_params("invalid Ondrel macro JSON: " + valid.error().message()));
  return std::move(*config);
}

asio::awaitable<std::expected<Config, RpcError>> read_macro_file(std::string path) {
  auto text = co_await read_client_file(path);
  if (!text) co_return std::unexpected(RpcError::invalid_params("failed to read '" + path + "': " + text.error()));
  co_return parse_macro_file(path, *text);
}

std::expected<void, RpcError> write_macro_file(const std::string& path, const Config& config) {
  auto written = write_client_file(path, config.serialize() + "\n");
  if (!written) return std::unexpected(RpcError::failed(std::move(written.error())));
  return {};
}

// One call of the method: its words and the adapter they reach.
struct MacroCall {
  std::shared_ptr<state::DaemonState> st;
  PeripheralHandle peripheral;
  std::vector<std::string> args;
  std::chrono::milliseconds timeout{};
};

// Every adapter exchange of a call runs under the exchange lock, so that no other connection's
// request takes an ACK of this one or splits its write.
asio::awaitable<std::expected<core::AsyncMutex::Guard, RpcError>> locked(const MacroCall& call) {
  return transfer::exchange_lock(*call.st, "macro request cancelled");
}

// The macro transfers of a call on the daemon's peripheral, each request bounded by the call's
// timeout; the last request names a failure.
struct Adapter {
  explicit Adapter(const MacroCall& call) : carrier(call.peripheral), sent(carrier), limit(call.timeout) {}
  device_ondrel::ble_host::PeripheralExchange carrier;
  adapter::RecordingExchange sent;
  std::chrono::milliseconds limit;
  RpcError worded(const device_ondrel::OndrelDeviceError& e) const { return transfer::macro_worded(e, sent); }
};

asio::awaitable<std::expected<Config, RpcError>> read_config(Adapter& a) {
  auto config = co_await mt::read_macro_config(a.sent, a.limit);
  if (!config) co_return std::unexpected(a.worded(config.error()));
  co_return std::move(*config);
}

// The adapter's configuration, the exchange lock held while it is read.
asio::awaitable<std::expected<Config, RpcError>> read_device(const MacroCall& call) {
  auto guard = co_await locked(call);
  if (!guard) co_return std::unexpected(guard.error());
  Adapter a(call);
  co_return co_await read_config(a);
}

// The adapter's configuration in the configuration reply `action`.
asio::awaitable<Result> read_reply(const MacroCall& call, std::string action) {
  auto config = co_await read_device(call);
  if (!config) co_return std::unexpected(config.error());
  co_return config_reply(std::move(action), *config);
}

// `config` written whole as `how` says: the plain reply `action`, or with `readback` the
// configuration read back in the reply "{action}_readback".
asio::awaitable<Result> store(const MacroCall& call, const Config& config, mt::Store how, bool readback,
                              std::string action) {
  auto guard = co_await locked(call);
  if (!guard) co_return std::unexpected(guard.error());
  Adapter a(call);
  auto stored = co_await mt::store_macros(a.sent, config, how, readback, a.limit);
  if (!stored) {
    if (stored.error().device) co_return std::unexpected(a.worded(*stored.error().device));
    co_return fail("invalid merged Ondrel macro: " + stored.error().merge);
  }
  if (!*stored) co_return plain_reply(std::move(action));
  co_return config_reply(action + "_readback", **stored);
}

asio::awaitable<Result> run_get(const MacroCall& call) { return read_reply(call, "macro_get"); }

asio::awaitable<Result> run_list(const MacroCall& call) { return read_reply(call, "macro_list"); }

// A set always merges into what the adapter holds: a read that fails ends the call and writes
// nothing, so no macro of the adapter is lost.
asio::awaitable<Result> run_set(const MacroCall& call) {
  auto fields = words::read_macro_set(call.args, Dialect::daemon);
  if (!fields) co_return fail(std::move(fields.error()));
  auto built = words::build_macro_set(*fields, Dialect::daemon);
  if (!built) co_return fail(std::move(built.error()));
  if (fields->dry_run) co_return config_reply("macro_set_dry_run", *built);
  co_return co_await store(call, *built, mt::Store::merge, fields->readback, "macro_set");
}

// Other words are ignored.
asio::awaitable<Result> run_reset(const MacroCall& call) {
  const auto reset = words::read_macro_reset(call.args);
  auto guard = co_await locked(call);
  if (!guard) co_return std::unexpected(guard.error());
  Adapter a(call);
  auto done = co_await mt::reset_macro_config(a.sent, a.limit);
  if (!done) co_return std::unexpected(a.worded(done.error()));
  if (!reset.readback) co_return plain_reply("macro_reset");
  auto config = co_await read_config(a);
  if (!config) co_return std::unexpected(config.error());
  co_return config_reply("macro_reset_readback", *config);
}

// The file a file word names and its configuration, finalized and validated.
struct NamedFile {
  words::MacroFile file;
  Config config;
};
asio::awaitable<std::expected<NamedFile, RpcError>> load_named_file(const MacroCall& call, FileMode mode) {
  auto file = words::read_macro_file(call.args, mode, Dialect::daemon);
  if (!file) co_return fail(std::move(file.error()));
  auto config = co_await read_macro_file(file->path);
  if (!config) co_return std::unexpected(config.error());
  co_return NamedFile{std::move(*file), std::move(*config)};
}

// The file's configuration replaces the adapter's, or with --merge is merged into it.
asio::awaitable<Result> run_import(const MacroCall& call) {
  auto named = co_await load_named_file(call, FileMode::import);
  if (!named) co_return std::unexpected(named.error());
  const auto& file = named->file;
  if (file.dry_run) co_return config_reply("macro_import_dry_run", named->config);
  co_return co_await store(call, named->config, file.merge ? mt::Store::merge : mt::Store::replace, file.readback,
                           "macro_import");
}

asio::awaitable<Result> run_export(const MacroCall& call) {
  auto file = words::read_macro_file(call.args, FileMode::plain, Dialect::daemon);
  if (!file) co_return fail(std::move(file.error()));
  auto device = co_await read_device(call);
  if (!device) co_return std::unexpected(device.error());
  auto written = write_macro_file(file->path, *device);
  if (!written) co_return std::unexpected(written.error());
  json r = plain_reply("macro_export");
  r["file"] = file->path;
  co_return r;
}

// The file's configuration is finalized before the comparison, so a stale stored crc32 does
// not make it differ.
asio::awaitable<Result> run_diff(const MacroCall& call) {
  auto named = co_await load_named_file(call, FileMode::plain);
  if (!named) co_return std::unexpected(named.error());
  const Config& from_file = named->config;
  auto device = co_await read_device(call);
  if (!device) co_return std::unexpected(device.error());
  json r = plain_reply("macro_diff");
  r["result"] = device->to_bytes() == from_file.to_bytes() ? "same" : "different";
  r["device_crc32"] = device->crc32;
  r["file_crc32"] = from_file.crc32;
  r["device_triggers"] = device->triggers.size();
  r["file_triggers"] = from_file.triggers.size();
  co_return r;
}

// Offline: the file is checked with the adapter's write rules whether or not --for-device asks.
asio::awaitable<Result> run_validate(const MacroCall& call) {
  auto named = co_await load_named_file(call, FileMode::device_rules);
  if (!named) co_return std::unexpected(named.error());
  co_return config_reply("macro_validate", named->config);
}

// A sub-command and its handler; every macro request has the transfer bound when the call gives
// no timeout_ms.
struct MacroRow {
  std::string_view word;
  asio::awaitable<Result> (*run)(const MacroCall& call);
};

constexpr std::uint64_t transfer_ms = 3000;
constexpr MacroRow macro_rows[] = {
    {"", run_get},          {"get", run_get},       {"show", run_get},     {"print", run_get},
    {"list", run_list},     {"set", run_set},       {"reset", run_reset},  {"diff", run_diff},
    {"export", run_export}, {"import", run_import}, {"apply", run_import}, {"validate", run_validate},
};

}  // namespace

// The peripheral is required before the sub-command is looked at: without one, an unknown
// sub-command is answered with the peripheral's error too.
asio::awaitable<Result> handle_macro(std::shared_ptr<state::DaemonState> st, json params) {
  auto command = read_word_command(params, [](std::string_view) { return transfer_ms; });
  if (!command) co_return std::unexpected(command.error());
  auto peripheral = require_peripheral(*st);
  if (!peripheral) co_return std::unexpected(peripheral.error());
  const auto* row = core::find_row(macro_rows, command->sub);
  if (!row) co_return std::unexpected(RpcError::invalid_params("unknown macro subcommand '" + command->sub + "'"));
  const MacroCall call{std::move(st), std::move(*peripheral), std::move(command->args), command->timeout};
  co_return co_await row->run(call);
}

}  // namespace zv::ble_daemon::methods
