#include <zv/cli/ble_link/ondrel/dfu_control.hpp>

#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/ble/central.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/ondrel/device_id.hpp>
#include <zv/cli/ble_link/ondrel/link.hpp>
#include <zv/cli/ble_link/target.hpp>
#include <zv/cli/printers/dfu_status.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_ondrel/ble_control.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/firmware_identity.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/platform/ble.hpp>
#include <zv/protocol/ondrel_binding.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble::link {

namespace central = zv::ble::central;
namespace io = zv::ble::ondrel;
namespace oi = zv::protocol::ondrel_info;
namespace ob = zv::protocol::ondrel_binding;
namespace ph = zv::ble::peripheral_host;
namespace ep = zv::api::endpoints::ondrel_binding;
namespace out = zv::cli::app::output;
namespace ops = zv::device_ondrel::operations;
using nlohmann::json;
using zv::device_ondrel::firmware_identity::read_firmware_identity;

asio::awaitable<CmdResult<core::Bytes>> exchange_dfu_control(DfuPeripheral peripheral, std::uint8_t command,
                                                             core::Bytes payload, std::chrono::nanoseconds timeout) {
  using Kind = zv::device_ondrel::OndrelDeviceError::Kind;
  zv::device_ondrel::ble_control::ControlExchange exchange(std::move(peripheral));
  auto ack = co_await ops::dfu_control(exchange, command, std::move(payload),
                                       std::chrono::ceil<std::chrono::milliseconds>(timeout));
  if (!ack) {
    switch (ack.error().kind) {
      // A link that ends before the acknowledgement shows as the time-out.
      case Kind::Timeout:
      case Kind::Closed:
        co_return std::unexpected(from_ble(zv::ble::BleError::timeout(io::timeout_ms(timeout))));
      case Kind::InfoParse:
        co_return std::unexpected(plain(malformed_dfu_control_ack));
      // The refusal to send and the link's failure carry their cause as the text.
      case Kind::Unsendable:
      case Kind::Link:
      case Kind::Host:
        co_return std::unexpected(CmdError{ack.error().text, {}, ack.error().link_fault});
      // Kinds of the other carriers and channels: their whole message.
      case Kind::Transport:
      case Kind::Protocol:
      case Kind::InvalidStateTransition:
      case Kind::NotReady:
      case Kind::Smp:
      case Kind::FirmwareIncompatible:
      case Kind::Rejected:
      case Kind::Dfu:
      case Kind::Jc2Protocol:
      case Kind::Jc2Rejected:
      case Kind::MacroRejected:
      case Kind::Transfer:
      case Kind::Cancelled:
        break;
    }
    co_return std::unexpected(CmdError{ack.error().message(), {}, ack.error().link_fault});
  }
  if (ack->status != 0) co_return std::unexpected(plain(dfu_control_refusal(command, ack->status)));
  co_return std::move(ack->data);
}

asio::awaitable<CmdResult<DfuStatusDetail>> read_dfu_status(DfuPeripheral peripheral,
                                                            std::chrono::nanoseconds timeout) {
  auto data = co_await exchange_dfu_control(std::move(peripheral), ob::dfu_status, {}, timeout);
  if (!data) co_return std::unexpected(data.error());
  auto status = decode_dfu_status(*data);
  if (!status) co_return std::unexpected(plain(status.error()));
  co_return *status;
}

void print_dfu_status(const DfuStatusDetail& status, bool json_out) {
  if (json_out)
    out::write_json_stdout(printers::dfu_status_json(status));
  else
    out::info(printers::dfu_status_line(status));
}

namespace {

CmdError not_in_dfu() { return plain("Ondrel is not in persistent Peripheral DFU mode"); }

// Finds and connects the adapter of the target session, with its progress lines.
asio::awaitable<CmdResult<DfuPeripheral>> open_target(app::Context& ctx, OptText target, std::uint64_t wait,
                                                      bool json_out) {
  if (!json_out) out::print_dim_str(fmt::format("Looking for DFU Peripheral target for up to {}s...", wait));
  auto p = co_await locate_target(ctx.ble(), ctx.config(), std::move(target), wait);
  if (!p) co_return std::unexpected(p.error());
  if (!json_out) out::print_dim_str("DFU Peripheral discovered; connecting...");
  auto connected = co_await central::connect(*p);
  if (!connected) co_return std::unexpected(from_ble(connected.error()));
  co_return std::move(*p);
}

}  // namespace

namespace {

// The target session: the adapter found and connected, its status read over the control channel
// (persistent Peripheral DFU mode required), `act` run with that status and the session's wait,
// then the link left whatever the outcome.
using TargetAct =
    std::function<asio::awaitable<CmdResult<void>>(const DfuPeripheral&, DfuStatusDetail, std::chrono::seconds)>;
asio::awaitable<CmdResult<void>> run_target_session(app::Context& ctx, OptText target, std::uint64_t wait,
                                                    bool json_out, const TargetAct& act) {
  auto daemon = co_await ensure_ble_daemon_stopped();
  if (!daemon) co_return std::unexpected(daemon.error());
  auto p = co_await open_target(ctx, std::move(target), wait, json_out);
  if (!p) co_return std::unexpected(p.error());
  const std::chrono::seconds timeout = seconds_bound(wait);
  auto session = [&]() -> asio::awaitable<CmdResult<void>> {
    if (!json_out) out::print_dim_str("Reading DFU status over Peripheral control...");
    auto status = co_await read_dfu_status(*p, timeout);
    if (!status) co_return std::unexpected(status.error());
    if (status->mode != ob::dfu_peripheral_mode) co_return std::unexpected(not_in_dfu());
    co_return co_await act(*p, *status, timeout);
  };
  auto result = co_await session();
  (void)co_await central::disconnect(*p);
  co_return result;
}

}  // namespace

asio::awaitable<CmdResult<void>> run_dfu_target_action(app::Context& ctx, OndrelDfuControlArgs args,
                                                       DfuTargetAction action) {
  const bool json_out = ctx.json();
  auto act = [&](const DfuPeripheral& p, DfuStatusDetail status,
                 std::chrono::seconds timeout) -> asio::awaitable<CmdResult<void>> {
    const core::Bytes id(status.session.begin(), status.session.end());
    if (action == DfuTargetAction::ConfirmImage) {
      auto confirmed = co_await exchange_dfu_control(p, ob::dfu_confirm_image, id, timeout);
      if (!confirmed) co_return std::unexpected(confirmed.error());
      auto after = co_await read_dfu_status(p, timeout);
      if (!after) co_return std::unexpected(after.error());
      status = *after;
    } else if (action == DfuTargetAction::Reboot) {
      auto rebooted = co_await exchange_dfu_control(p, ob::dfu_reboot, id, timeout);
      if (!rebooted) co_return std::unexpected(rebooted.error());
    }
    print_dfu_status(status, json_out);
    co_return CmdResult<void>{};
  };
  co_return co_await run_target_session(ctx, std::move(args.target), args.wait, json_out, act);
}

asio::awaitable<CmdResult<void>> dfu_exit(app::Context& ctx, OndrelDfuExitArgs args) {
  const bool json_out = ctx.json();
  const std::uint8_t outcome = args.outcome == "success" ? 1 : args.outcome == "failed" ? 2 : 3;
  auto act = [&](const DfuPeripheral& p, DfuStatusDetail status,
                 std::chrono::seconds timeout) -> asio::awaitable<CmdResult<void>> {
    core::Bytes payload(status.session.begin(), status.session.end());
    payload.push_back(outcome);
    auto exited = co_await exchange_dfu_control(p, ob::dfu_exit, std::move(payload), timeout);
    if (!exited) co_return std::unexpected(exited.error());
    if (json_out)
      out::print_json_line(json{{"dfu_session_id", core::hex::encode(status.session)},
                                {"next_mode", "central"},
                                {"ok", true},
                                {"outcome", args.outcome}});
    else
      out::success(fmt::format("Ondrel accepted DFU outcome '{}' and will reboot to Central mode.", args.outcome));
    co_return CmdResult<void>{};
  };
  co_return co_await run_target_session(ctx, std::move(args.target), args.wait, json_out, act);
}

std::array<std::uint8_t, 8> new_dfu_session_id() {
  const auto u = random_uuid_v4();
  std::array<std::uint8_t, 8> id{};
  std::copy_n(u.bytes().begin(), id.size(), id.begin());
  return id;
}

core::Bytes dfu_entry_metadata(const std::array<std::uint8_t, 8>& session, const std::array<std::uint8_t, 4>& version,
                               const std::array<std::uint8_t, 16>& hash) {
  core::Bytes m{ob::dfu_peripheral_mode};
  m.insert(m.end(), session.begin(), session.end());
  m.insert(m.end(), version.begin(), version.end());
  m.insert(m.end(), hash.begin(), hash.end());
  return m;
}

asio::awaitable<CmdResult<void>> enter_dfu_exchange(const zv::ble::peripheral_host::PeripheralHandle& peripheral,
                                                    std::span<const std::uint8_t> metadata,
                                                    std::chrono::milliseconds limit,
                                                    const std::function<void(std::string)>& dim) {
  zv::device_ondrel::ble_host::Options options;
  options.observer.sent = [&dim](std::span<const std::uint8_t>) { dim("Waiting for Ondrel DFU_ACK..."); };
  zv::device_ondrel::ble_host::PeripheralExchange exchange(peripheral, std::move(options));
  auto dfu_ack = co_await ops::enter_dfu(exchange, metadata, limit);
  if (!dfu_ack) co_return std::unexpected(info_wait_error(dfu_ack.error(), oi::DFU_ACK));
  if (dfu_ack->status != 0) co_return std::unexpected(plain("Ondrel rejected the DFU entry metadata"));
  dim("Ondrel accepted DFU metadata; waiting for REBOOT_REQ(reason=dfu)...");
  auto reboot = co_await ops::reboot_request(exchange, limit);
  if (!reboot && reboot.error().kind != zv::device_ondrel::OndrelDeviceError::Kind::InfoParse)
    co_return std::unexpected(info_wait_error(reboot.error(), io::REBOOT_REQ));
  if (!reboot || reboot->reason != oi::RebootReason::Dfu)
    co_return std::unexpected(plain("Ondrel requested an unexpected reboot reason"));
  dim("Ondrel requested DFU reboot; sending REBOOT_ACK and closing runtime link...");
  auto approve = io::encode_info_frame(io::REBOOT_ACK, core::Bytes{0x00});
  if (!approve) co_return std::unexpected(from_ble(approve.error()));
  auto approved = co_await ph::notify_info_tx(peripheral, std::move(*approve));
  if (!approved) co_return std::unexpected(from_ble(approved.error()));
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> enter_dfu(app::Context& ctx, OndrelDfuEnterArgs args) {
  const bool json_out = ctx.json();
  const std::function<void(std::string)> dim = [json_out](std::string text) {
    if (!json_out) out::print_dim_string(std::move(text));
  };
  auto daemon = co_await ensure_ble_daemon_stopped();
  if (!daemon) co_return std::unexpected(daemon.error());
  auto token = require_login_token(ctx.config());
  if (!token) co_return std::unexpected(token.error());
  auto parsed = parse_device_id_arg(args.device_id);
  if (!parsed) co_return std::unexpected(parsed.error());
  const std::string id = core::hex::encode(*parsed);
  auto identity = read_firmware_identity(args.file);
  if (!identity) co_return std::unexpected(plain(identity.error()));
  const std::string hash16 = core::hex::encode(identity->target_hash);
  dim(fmt::format("Loaded DFU package: version={} hash16={}.", identity->target_version, hash16));
  dim(fmt::format("Resolving cloud relationship for Ondrel {}...", id));

  auto client = cloud_client(ctx);
  if (!client) co_return std::unexpected(client.error());
  auto listed = co_await ep::list_bindings(**client, *token);
  if (!listed) co_return std::unexpected(cloud_error(listed.error()));
  auto at = position_by_device_id(listed->bindings, id);
  if (!at) co_return std::unexpected(plain("This account is not bound to Ondrel " + id));
  const ep::AccountOndrelBinding binding = listed->bindings[*at];
  dim(api::client::sanitize_server_text(fmt::format(
      "Using relationship UUID {} revision={} applied={}.", binding.binding_uuid, binding.revision,
      binding.last_applied_revision ? std::to_string(*binding.last_applied_revision) : std::string("never"))));
  auto uuid = core::Uuid::parse(binding.binding_uuid);
  if (!uuid) co_return std::unexpected(plain(api::client::sanitize_server_text(core::message(uuid.error()))));
  auto link = co_await wait_for_ondrel_identity(ctx.ble(), *uuid, id, args.wait, json_out);
  if (!link) co_return std::unexpected(link.error());
  const auto session = new_dfu_session_id();
  const std::string session_hex = core::hex::encode(session);
  const LinkBody body = [&](OndrelLink& opened) -> asio::awaitable<CmdResult<void>> {
    auto authorized = co_await authorize_session(opened, **client, *token, binding.binding_uuid, dim);
    if (!authorized) co_return std::unexpected(authorized.error());
    auto metadata = dfu_entry_metadata(session, identity->version_bytes, identity->target_hash);
    dim(fmt::format("Sending DFU metadata: session={} target_version={} hash16={}.", session_hex,
                    identity->target_version, hash16));
    constexpr std::chrono::milliseconds info_wait_bound{10'000};
    auto entered = co_await enter_dfu_exchange(opened.peripheral, metadata, info_wait_bound, dim);
    if (!entered) co_return std::unexpected(entered.error());
    co_await core::sleep_for(std::chrono::milliseconds(300));
    co_return CmdResult<void>{};
  };
  // The adapter is already on its way into DFU: a stop that fails then changes nothing for it.
  auto held = co_await hold_link(std::move(*link), body, FailedStop::ignored);
  if (!held) co_return std::unexpected(held.error());

  std::optional<DfuStatusDetail> verified;
  if (args.verify_wait > 0) {
    dim(fmt::format("Scanning for rebooted DFU Peripheral for up to {}s...", args.verify_wait));
    dim(fmt::format("Looking for DFU Peripheral advertisement from Ondrel {}...", id));
    auto not_verified = [](const CmdError& e) {
      return plain("enter-dfu ACKed but Peripheral DFU was not discovered/verified: " + e.message);
    };
    auto p = co_await locate_target(ctx.ble(), ctx.config(), id, args.verify_wait);
    if (!p) co_return std::unexpected(not_verified(p.error()));
    dim("DFU Peripheral discovered; connecting for dfu-status...");
    auto connected = co_await central::connect(*p);
    if (!connected) co_return std::unexpected(not_verified(from_ble(connected.error())));
    dim("Reading DFU status over Peripheral control...");
    auto status = co_await read_dfu_status(*p, seconds_bound(args.verify_wait));
    CmdResult<void> checked;
    if (!status)
      checked = std::unexpected(status.error());
    else if (status->mode != ob::dfu_peripheral_mode)
      checked =
          std::unexpected(plain(fmt::format("dfu-status returned mode={} (expected 1/DFU_PERIPHERAL)", status->mode)));
    else if (status->session != session)
      checked = std::unexpected(plain(fmt::format("dfu-status returned session {} but this enter-dfu created {}",
                                                  core::hex::encode(status->session), session_hex)));
    (void)co_await central::disconnect(*p);
    if (!checked) co_return std::unexpected(not_verified(checked.error()));
    dim(fmt::format("DFU status: mode={} phase={} outcome={} image_confirmed={} session={}.", status->mode,
                    status->phase, status->outcome, status->image_confirmed, core::hex::encode(status->session)));
    verified = *status;
  }

  if (json_out) {
    json report{{"device_id", id},
                {"dfu_session_id", session_hex},
                {"next_mode", "peripheral_dfu"},
                {"ok", true},
                {"target_hash", hash16},
                {"target_version", identity->target_version},
                {"verified_peripheral", verified.has_value()}};
    if (verified) {
      report["dfu_outcome"] = verified->outcome;
      report["dfu_phase"] = verified->phase;
      report["image_confirmed"] = verified->image_confirmed;
      report["observed_dfu_session_id"] = core::hex::encode(verified->session);
    }
    out::print_json_line(report);
  } else if (verified) {
    out::success(fmt::format("Ondrel {} accepted DFU session {} and Peripheral DFU verified.", id, session_hex));
    out::info(fmt::format("DFU mode={} phase={} outcome={} session={} image_confirmed={}", verified->mode,
                          verified->phase, verified->outcome, core::hex::encode(verified->session),
                          verified->image_confirmed));
  } else {
    out::success(
        fmt::format("Ondrel {} accepted DFU session {} and was approved to reboot into persistent Peripheral mode.", id,
                    session_hex));
    out::info("Peripheral DFU verification skipped (--verify-wait 0).");
  }
  co_return CmdResult<void>{};
}

}  // namespace zv::cli::commands::ble::link
