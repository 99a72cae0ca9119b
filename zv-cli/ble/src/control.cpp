#include <zv/cli/ble/control.hpp>

#include <functional>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <asio/this_coro.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/cli/printers/ondrel_status.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/platform/ble.hpp>
#include <zv/protocol/ondrel_info.hpp>

#include "adapter_names.hpp"

namespace zv::cli::commands::ble::control {
namespace k = zv::ble::constants;
namespace ops = zv::device_ondrel::operations;
namespace oi = zv::protocol::ondrel_info;
using link::CmdError, link::CmdResult, link::plain;
using nlohmann::json;

namespace {

template <class T>
using Operation =
    std::function<asio::awaitable<zv::device_ondrel::DeviceResult<T>>(adapter::Exchange&, std::chrono::milliseconds)>;

// Runs one operation (INFO `request` answered by `ack`) over a peripheral run for the target.
template <class T>
asio::awaitable<CmdResult<T>> with_adapter(app::Context& ctx, const ControlWaitArgs& args, std::uint8_t request,
                                           std::uint8_t ack, Operation<T> operation) {
  const bool json = ctx.json();
  auto target = link::resolve_target(ctx.config(), args.device_id, args.session_key, default_local_name);
  if (!target) co_return std::unexpected(target.error());
  auto config = link::peripheral_config(*target);
  const auto wait = std::chrono::seconds(args.wait);
  std::optional<zv::device_ondrel::DeviceResult<T>> answer;
  const link::HostBody body = [&](const ph::PeripheralHandle& handle) -> asio::awaitable<CmdResult<void>> {
    if (!json)
      out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel…",
                            zv::ble::peripheral::advertised_uuid(config).to_upper_string(), args.wait));
    const bool subscribed = co_await ph::wait_subscribed(handle, k::info_tx_char_uuid(), wait);
    if (!subscribed && !json) out::warn("Ondrel did not subscribe INFO_TX before timeout; sending anyway.");
    bh::Options options;
    if (!json)
      options.observer.sent = [request, ack](std::span<const std::uint8_t>) {
        out::print_dim_str(fmt::format("Sent INFO_TX 0x{:02x}, waiting for 0x{:02x} ACK…", request, ack));
      };
    bh::PeripheralExchange exchange(handle, std::move(options));
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(wait);
    answer = co_await operation(exchange, limit);
    // A record the acknowledgement does not hold is worded by the operation; the adapter answered.
    if (!*answer && answer->error().kind != zv::device_ondrel::OndrelDeviceError::Kind::InfoParse)
      co_return std::unexpected(plain(zv::adapter_words::exchange_failure(
          answer->error(), fmt::format("timeout waiting for BLE ACK 0x{:02x}", ack),
          "INFO_RX channel closed before ACK")));
    co_return CmdResult<void>{};
  };
  auto held = co_await link::with_host(ctx.ble(), config, body);
  if (!held) co_return std::unexpected(held.error());
  if (!*answer) co_return std::unexpected(plain(answer->error().text));
  co_return std::move(**answer);
}

std::string describe(const oi::OndrelStatusAck& s, bool as_json) {
  return as_json ? printers::ble_status_json(s).dump() : printers::ble_status_line(s);
}
std::string describe(const oi::DeviceTypeReadAck& a, bool as_json) {
  return as_json ? printers::ble_mode_json(a).dump() : printers::ble_mode_line(a);
}

// A query's answer printed; a status that is not 0 is reported and ends the command as a
// failure: a refusal must not pass for an answer.
CmdResult<void> shown(const std::string& line, std::uint8_t status, bool as_json) {
  if (as_json)
    out::write_json_stdout(line);
  else
    out::success(line);
  if (status != 0) return std::unexpected(plain(fmt::format("Ondrel answered with status=0x{:02x}", status)));
  return CmdResult<void>{};
}

// The record of one query, printed; a status that is not 0 is reported and ends the command as
// a failure: a refusal must not pass for an answer.
template <class Record>
asio::awaitable<CmdResult<void>> query(app::Context& ctx, const ControlWaitArgs& args, std::uint8_t request,
                                       std::uint8_t ack, Operation<Record> operation) {
  const bool as_json = ctx.json();
  auto record = co_await with_adapter(ctx, args, request, ack, std::move(operation));
  if (!record) co_return std::unexpected(record.error());
  co_return shown(describe(*record, as_json), record->status, as_json);
}

// An INFO query's answer as its row reads it; a payload the record does not read is InfoParse,
// worded as the operations word it.
asio::awaitable<zv::device_ondrel::DeviceResult<InfoAnswer>> ask_info(adapter::Exchange& x,
                                                                      std::chrono::milliseconds limit,
                                                                      const InfoQuery& q, bool as_json) {
  auto reply = co_await adapter::info(x, q.request, q.ack, {}, limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  auto answer = q.read(reply->payload, as_json);
  if (!answer)
    co_return std::unexpected(
        ops::info_parse_error(fmt::format("short {} payload: {}", q.record_name, core::hex::encode(reply->payload))));
  co_return std::move(*answer);
}

// A record read from an acknowledgement's payload, or the text of one too short for it.
template <class Record>
CmdResult<std::string> describe_payload(const core::Bytes& p, bool as_json) {
  auto r = Record::parse(p);
  if (!r) return std::unexpected(plain(fmt::format("short {} payload: {}", Record::record_name, core::hex::encode(p))));
  return describe(*r, as_json);
}

}  // namespace

CmdResult<std::string> describe_status(const core::Bytes& p, bool as_json) {
  return describe_payload<oi::OndrelStatusAck>(p, as_json);
}

CmdResult<std::string> describe_mode(const core::Bytes& p, bool as_json) {
  return describe_payload<oi::DeviceTypeReadAck>(p, as_json);
}

asio::awaitable<CmdResult<void>> status(app::Context& ctx, ControlWaitArgs args) {
  co_return co_await query<oi::OndrelStatusAck>(ctx, args, oi::ONDREL_STATUS_REQ, oi::ONDREL_STATUS_ACK, &ops::status);
}

asio::awaitable<CmdResult<void>> info_query(app::Context& ctx, ControlWaitArgs args, const InfoQuery& q) {
  const bool as_json = ctx.json();
  Operation<InfoAnswer> ask = [&q, as_json](adapter::Exchange& x, std::chrono::milliseconds limit) {
    return ask_info(x, limit, q, as_json);
  };
  auto answer = co_await with_adapter(ctx, args, q.request, q.ack, std::move(ask));
  if (!answer) co_return std::unexpected(answer.error());
  co_return shown(answer->shown, answer->status, as_json);
}

asio::awaitable<CmdResult<void>> mode(app::Context& ctx, ControlWaitArgs args) {
  co_return co_await query<oi::DeviceTypeReadAck>(ctx, args, oi::DEVICE_TYPE_READ_REQ, oi::DEVICE_TYPE_READ_ACK,
                                                  &ops::device_type);
}

asio::awaitable<CmdResult<void>> reboot(app::Context& ctx, ControlRebootArgs r) {
  const bool as_json = ctx.json();
  const ControlWaitArgs wait_args{r.device_id, r.session_key, r.wait};
  const std::uint8_t delay = r.delay;
  Operation<std::optional<oi::OndrelRebootAck>> reboot = [delay](adapter::Exchange& x,
                                                                 std::chrono::milliseconds limit) {
    return ops::reboot(x, delay, limit);
  };
  auto answered =
      co_await with_adapter(ctx, wait_args, oi::ONDREL_REBOOT_REQ, oi::ONDREL_REBOOT_ACK, std::move(reboot));
  if (!answered) co_return std::unexpected(answered.error());
  // An empty answer counts as status 255: no acceptance.
  const std::uint8_t status = *answered ? (*answered)->status : std::uint8_t{0xFF};
  if (as_json) out::write_json_stdout(json{{"delay", r.delay}, {"ok", status == 0}, {"via", "ble"}}.dump());
  if (status == 0) {
    if (!as_json) out::success("BLE reboot accepted. Ondrel will disconnect and reboot.");
    co_return CmdResult<void>{};
  }
  if (!as_json) out::warn(fmt::format("BLE reboot returned status=0x{:02x}", status));
  co_return std::unexpected(plain(fmt::format("Ondrel refused the reboot (status=0x{:02x})", status)));
}

}  // namespace zv::cli::commands::ble::control
