// `peripheral.macro`: the adapter's macros read, reset, compared with, exported to and
// imported from files, and validated, over the macro requests of the INFO channel.
#include <zv/ble_daemon/methods.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include <zv/core/async.hpp>
#include <zv/core/text.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/platform/files.hpp>
#include <zv/protocol/ondrel_macro.hpp>

#include "client_file.hpp"
#include "macro_set.hpp"
#include "options.hpp"
#include "transfer.hpp"

namespace zv::ble_daemon::methods {
namespace {

namespace om = zv::protocol::ondrel_macro;
using nlohmann::json;
using rpc::RpcError;
using Config = om::OndrelMacroV1Config;

constexpr device_ondrel::client::FailureTexts macro_texts{
    .unsendable = "build Ondrel macro packet: {error}",
    .link = "send Ondrel macro info_tx: {error}",
    .timed_out = "timeout waiting for Ondrel macro ACK (sub=0x{code:02x}) after {ms}ms",
    .closed = "info_rx channel closed before Ondrel macro ACK"};

namespace mt = zv::device_ondrel::macro_transfer;

// A refusal in the daemon's words; a refused commit means the firmware does not run the macro.
std::string refused_text(std::uint8_t sub, std::uint8_t status) {
  if (sub == mt::commit) return "target_not_implemented: v0.12 firmware executes KBM macros only";
  return std::string(mt::failed_text(sub)) + ", status=0x" + transfer::hex2(status);
}

constexpr mt::Texts transfer_texts{.info_decode = "decode Ondrel macro info: ",
                               .bad_chunk = "bad Ondrel macro chunk ",
                               .blob_decode = "decode Ondrel macro v1: ",
                               .invalid_config = "invalid Ondrel macro for v0.12 firmware: ",
                               .refused = &refused_text};

RpcError rpc_error(mt::Failure f) {
  if (f.invalid_config) return RpcError::invalid_params(std::move(f.text));
  return RpcError::failed(std::move(f.text));
}

// Every macro request of a transfer on the peripheral. The caller holds the exchange lock.
struct MacroSteps {
  device_ondrel::ble_host::PeripheralExchange exchange;
  mt::Exchange steps;
  MacroSteps(const PeripheralHandle& p, std::chrono::milliseconds timeout)
      : exchange(p), steps(mt::steps(exchange, timeout, &macro_texts)) {}
  // The steps hold the exchange by reference.
  MacroSteps(const MacroSteps&) = delete;
  MacroSteps& operator=(const MacroSteps&) = delete;
};

asio::awaitable<std::expected<Config, RpcError>> macro_read_config(const MacroSteps& x) {
  auto config = co_await mt::read_config(x.steps, transfer_texts);
  if (!config) co_return std::unexpected(rpc_error(std::move(config.error())));
  co_return std::move(*config);
}

asio::awaitable<std::expected<void, RpcError>> macro_write_config(const MacroSteps& x, const Config& config) {
  auto done = co_await mt::write_config(x.steps, config, transfer_texts);
  if (!done) co_return std::unexpected(rpc_error(std::move(done.error())));
  co_return std::expected<void, RpcError>{};
}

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
  const std::filesystem::path p(path);
  std::error_code ec;
  if (p.has_parent_path() && !std::filesystem::create_directories(p.parent_path(), ec) && ec)
    return std::unexpected(RpcError::failed("create '" + p.parent_path().string() + "': " + ec.message()));
  // Replaced whole: an export cut short never leaves a half-written macro file behind.
  auto written = platform::files::write_shared_file_atomic(p, config.serialize() + "\n");
  if (!written) return std::unexpected(RpcError::failed("write '" + path + "': " + std::strerror(written.error())));
  return {};
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

}  // namespace

asio::awaitable<Result> handle_macro(std::shared_ptr<state::DaemonState> st, json params) {
  auto command = read_word_command(params, [](std::string_view) -> std::uint64_t { return 3000; });
  if (!command) co_return std::unexpected(command.error());
  const std::string sub = std::move(command->sub);
  std::vector<std::string> args = std::move(command->args);
  const auto timeout = command->timeout;
  auto peripheral = require_peripheral(*st);
  if (!peripheral) co_return std::unexpected(peripheral.error());
  const bool read = sub.empty() || sub == "get" || sub == "show" || sub == "print" || sub == "list";
  const bool import = sub == "import" || sub == "apply";
  if (!read && !import && sub != "reset" && sub != "diff" && sub != "export" && sub != "validate" && sub != "set")
    co_return std::unexpected(RpcError::invalid_params("unknown macro subcommand '" + sub + "'"));
  std::optional<Config> to_set;
  if (sub == "set") {
    auto options = macro_set::parse_macro_set_options(args);
    if (!options) co_return std::unexpected(options.error());
    auto built = macro_set::build_macro_set_config(*options);
    if (!built) co_return std::unexpected(built.error());
    if (options->dry_run) co_return config_reply("macro_set_dry_run", *built);
    to_set = std::move(*built);
  }
  if (sub == "validate") {
    auto file = options::parse_file_options(args, options::FileMode::device_rules);
    if (!file) co_return std::unexpected(file.error());
    auto config = co_await read_macro_file(file->path);
    if (!config) co_return std::unexpected(config.error());
    co_return config_reply("macro_validate", *config);
  }
  std::optional<Config> from_file;
  std::optional<std::string> path;
  if (sub == "diff" || sub == "export" || import) {
    auto file = options::parse_file_options(args, import ? options::FileMode::import : options::FileMode::plain);
    if (!file) co_return std::unexpected(file.error());
    path = file->path;
    if (sub != "export") {
      auto config = co_await read_macro_file(file->path);
      if (!config) co_return std::unexpected(config.error());
      from_file = std::move(*config);
    }
  }
  if (import && has_flag(args, "--dry-run")) co_return config_reply("macro_import_dry_run", *from_file);

  // Every adapter exchange of the call under the exchange lock: no other connection's request
  // takes an ACK of this one or splits its write.
  auto guard = co_await st->exchange_lock().lock();
  if (!guard) co_return std::unexpected(RpcError::failed("macro request cancelled"));
  const MacroSteps x(*peripheral, std::chrono::milliseconds(timeout));
  const bool readback = has_flag(args, "--readback");
  if (read) {
    auto config = co_await macro_read_config(x);
    if (!config) co_return std::unexpected(config.error());
    co_return config_reply(sub == "list" ? "macro_list" : "macro_get", *config);
  }
  if (sub == "reset" || import || to_set) {
    if (sub == "reset") {
      auto reset = co_await mt::reset_config(x.steps, transfer_texts);
      if (!reset) co_return std::unexpected(rpc_error(std::move(reset.error())));
    } else {
      // A set always merges into what the adapter holds, an import only with --merge. A read
      // that fails ends the call and writes nothing, so no macro of the adapter is lost.
      Config config = to_set ? std::move(*to_set) : std::move(*from_file);
      if (to_set || has_flag(args, "--merge")) {
        auto device = co_await macro_read_config(x);
        if (!device) co_return std::unexpected(device.error());
        auto merged = macro_set::merge_device_macro(*device, config);
        if (!merged) co_return std::unexpected(merged.error());
        config = std::move(*merged);
      }
      auto written = co_await macro_write_config(x, config);
      if (!written) co_return std::unexpected(written.error());
    }
    const std::string action = sub == "reset" ? "macro_reset" : sub == "set" ? "macro_set" : "macro_import";
    if (!readback) co_return plain_reply(action);
    auto config = co_await macro_read_config(x);
    if (!config) co_return std::unexpected(config.error());
    co_return config_reply(action + "_readback", *config);
  }
  auto device = co_await macro_read_config(x);
  if (!device) co_return std::unexpected(device.error());
  if (sub == "export") {
    auto written = write_macro_file(*path, *device);
    if (!written) co_return std::unexpected(written.error());
    json r = plain_reply("macro_export");
    r["file"] = *path;
    co_return r;
  }
  json r = plain_reply("macro_diff");
  r["result"] = device->to_bytes() == from_file->to_bytes() ? "same" : "different";
  r["device_crc32"] = device->crc32;
  r["file_crc32"] = from_file->crc32;
  r["device_triggers"] = device->triggers.size();
  r["file_triggers"] = from_file->triggers.size();
  co_return r;
}

}  // namespace zv::ble_daemon::methods
