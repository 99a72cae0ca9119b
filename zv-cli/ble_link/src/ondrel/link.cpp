#include <zv/cli/ble_link/ondrel/link.hpp>

#include <random>
#include <variant>

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/ondrel/device_id.hpp>
#include <zv/cli/ble_link/ondrel/snapshot.hpp>
#include <zv/core/async.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/adapter_words/failures.hpp>

namespace zv::cli::commands::ble::link {

namespace ph = zv::ble::peripheral_host;
namespace io = zv::ble::ondrel;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace k = zv::ble::constants;
namespace ep = zv::api::endpoints::ondrel_binding;
namespace out = zv::cli::app::output;
using namespace asio::experimental::awaitable_operators;

core::Uuid setup_uuid() {
  auto u = core::Uuid::parse("AC7FA82C-ACC0-4DC1-BACC-50524F445243");
  if (!u) core::fatal("setup uuid must parse");
  return *u;
}

core::Uuid random_uuid_v4() {
  std::random_device rd;
  std::array<std::uint8_t, 16> b{};
  for (auto& x : b) x = static_cast<std::uint8_t>(rd());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return core::Uuid(b);
}

CmdResult<std::string> require_login_token(app::config::ConfigStore& store) {
  auto token = store.token();
  if (!token || core::trim(*token).empty()) return std::unexpected(plain(store.missing_login().message));
  return *token;
}

BindingServices services_of(app::Context& ctx) {
  return BindingServices{ctx.ble(), &ctx.config(), [&ctx] { return ctx.cloud(); }};
}

CmdResult<api::client::ApiClient*> cloud_client(const BindingServices& services) {
  auto* client = services.cloud ? services.cloud() : nullptr;
  if (client == nullptr) return std::unexpected(plain("The cloud API address in force cannot be used"));
  return client;
}

CmdResult<api::client::ApiClient*> cloud_client(app::Context& ctx) { return cloud_client(services_of(ctx)); }

CmdError cloud_error(const api::client::ApiError& e) {
  return plain(api::client::sanitize_server_text(api::client::message(e)));
}

CmdError message_timeout_error(std::uint8_t type) {
  return plain(fmt::format("Timed out waiting for Ondrel message 0x{:02x}", type));
}

CmdError identity_mismatch_error(std::string_view got, std::string_view want) {
  return plain(fmt::format("Connected Ondrel is {}, expected {}", got, want));
}

asio::awaitable<CmdResult<void>> ensure_ble_daemon_stopped() {
  auto found = co_await zv::ble_daemon::client::connect();
  if (!found) co_return std::unexpected(plain(found.error()));
  if (*found) co_return std::unexpected(plain("Stop `zentravoke ble daemon` before Ondrel binding operations"));
  co_return CmdResult<void>{};
}

CmdResult<zv::ble::peripheral::PeripheralConfig> setup_peripheral_config(
    const core::Uuid& service, const std::optional<std::string>& expected_device_id) {
  zv::ble::peripheral::PeripheralConfig c;
  c.local_name = "Zentravoke-CLI";
  if (expected_device_id) {
    auto id = parse_device_id_arg(*expected_device_id);
    if (!id) return std::unexpected(id.error());
    c.device_id = *id;
  }
  c.device_mode = zv::ble::DeviceMode::Kbm;
  c.firmware_version = {0, 14, 0};
  c.explicit_uuid = service;
  return c;
}

asio::awaitable<CmdResult<OndrelLink>> wait_for_ondrel_identity(BackendPtr backend, core::Uuid service,
                                                                std::optional<std::string> expected_device_id,
                                                                std::uint64_t wait_seconds, bool json) {
  auto config = setup_peripheral_config(service, expected_device_id);
  if (!config) co_return std::unexpected(config.error());
  auto handle = co_await start_host(std::move(backend), *config);
  if (!handle) co_return std::unexpected(handle.error());
  InfoReceiver rx = handle->subscribe_info_rx();
  if (!json)
    out::info(fmt::format("Advertising {} — waiting up to {}s for Ondrel…", service.to_string(), wait_seconds));
  // The user's text is compared in canonical form; it parsed above.
  std::optional<std::string> want;
  if (expected_device_id) want = core::hex::encode(*parse_device_id_arg(*expected_device_id));
  auto identity = [&]() -> asio::awaitable<CmdResult<std::string>> {
    for (;;) {
      auto bytes = co_await rx.recv();
      // Frames written faster than this wait reads them are lost, not the link: any central in
      // range may write that many, and the adapter's identity can still come.
      if (!bytes && bytes.error().kind == core::BroadcastError::Kind::lagged) continue;
      if (!bytes) co_return std::unexpected(plain(bytes.error().message()));
      const auto f = io::decode_info_frame(*bytes);
      if (f.frame_type != DEVICE_ID_WRITE_REQ || f.payload.size() != 8) continue;
      auto got = core::hex::encode(f.payload);
      if (want && got != *want) co_return std::unexpected(identity_mismatch_error(got, *want));
      co_return got;
    }
  };
  std::string got;
  const HostBody verified = [&](const PeripheralHandle&) -> asio::awaitable<CmdResult<void>> {
    auto id = co_await core::with_timeout(identity(), seconds_bound(wait_seconds),
                                          plain("Timed out waiting for Ondrel identity"));
    if (!id) co_return std::unexpected(id.error());
    got = std::move(*id);
    co_return CmdResult<void>{};
  };
  auto held = co_await stop_host_on_failure(*handle, verified);
  if (!held) co_return std::unexpected(held.error());
  if (!json) out::print_dim_str(fmt::format("Ondrel {} connected; identity verified.", got));
  co_return OndrelLink{std::move(*handle), std::move(rx), std::move(got)};
}

asio::awaitable<CmdResult<void>> hold_link(OndrelLink link, const LinkBody& body, FailedStop failed_stop) {
  auto handle = link.peripheral;
  const HostBody on_link = [&](const PeripheralHandle&) { return body(link); };
  co_return co_await hold_host(std::move(handle), on_link, failed_stop);
}

std::string_view name(RebootOutcome outcome) {
  switch (outcome) {
    case RebootOutcome::ack:
      return "ack";
    case RebootOutcome::disconnect:
      return "disconnect";
    case RebootOutcome::not_confirmed:
      return "not_confirmed";
  }
  return "not_confirmed";
}

asio::awaitable<CmdResult<RebootOutcome>> request_post_bind_reboot(const PeripheralHandle& peripheral,
                                                                   InfoReceiver& info_rx, bool json) {
  if (!json) out::print_dim_str("Requesting Ondrel reboot so the new relationship UUID is used immediately...");
  auto events = peripheral.subscribe_events();
  auto frame = io::encode_info_frame(ONDREL_REBOOT_REQ, core::Bytes{0x00});
  if (!frame) co_return std::unexpected(from_ble(frame.error()));
  auto sent = co_await ph::notify_info_tx(peripheral, std::move(*frame));
  if (!sent) co_return std::unexpected(from_ble(sent.error()));

  const auto tx = k::info_tx_char_uuid();
  auto acked = [&]() -> asio::awaitable<CmdResult<std::uint8_t>> {
    for (;;) {
      auto bytes = co_await info_rx.recv();
      if (!bytes) co_return std::unexpected(plain(bytes.error().message()));
      const auto f = io::decode_info_frame(*bytes);
      if (f.frame_type != ONDREL_REBOOT_ACK) continue;
      co_return f.payload.empty() ? std::uint8_t{0xFF} : f.payload[0];
    }
  };
  auto left = [&]() -> asio::awaitable<CmdResult<void>> {
    for (;;) {
      auto e = co_await events.recv();
      if (!e) {
        if (e.error().kind == core::BroadcastError::Kind::lagged) continue;
        co_return std::unexpected(plain(e.error().message()));
      }
      if (auto* s = std::get_if<ph::PeripheralEvent::Subscription>(&e->event))
        if (s->uuid == tx && !s->subscribed) co_return CmdResult<void>{};
    }
  };

  // What decided the wait: the ACK's status, the adapter leaving, an error, or nothing.
  std::optional<CmdResult<std::uint8_t>> ack;
  std::optional<CmdResult<void>> gone;
  bool timed_out = false;
  if (!peripheral.is_subscribed(tx)) {
    gone.emplace();
  } else {
    auto race = [&]() -> asio::awaitable<std::variant<CmdResult<std::uint8_t>, CmdResult<void>>> {
      co_return co_await (acked() || left());
    };
    auto first = co_await core::timeout_or_none(race(), reboot_wait);
    if (!first)
      timed_out = true;
    else if (first->index() == 0)
      ack = std::get<0>(std::move(*first));
    else
      gone = std::get<1>(std::move(*first));
  }

  RebootOutcome outcome = RebootOutcome::not_confirmed;
  std::optional<CmdError> failed;
  if (ack && *ack && **ack == 0)
    outcome = RebootOutcome::ack;
  else if (ack && *ack)
    failed = plain(fmt::format("Ondrel stored the binding, but rejected reboot with status=0x{:02x}", **ack));
  else if (ack)
    failed = ack->error();
  else if (gone && *gone)
    outcome = RebootOutcome::disconnect;
  else if (gone)
    failed = gone->error();
  else if (timed_out && !peripheral.is_subscribed(tx))
    outcome = RebootOutcome::disconnect;
  if (failed) {
    if (peripheral.is_subscribed(tx))
      co_return std::unexpected(plain("Ondrel stored the binding, but reboot confirmation failed: " + failed->message));
    outcome = RebootOutcome::disconnect;
  }
  if (!json) {
    switch (outcome) {
      case RebootOutcome::ack:
        out::print_dim_str("Ondrel reboot accepted; closing setup connection.");
        break;
      case RebootOutcome::disconnect:
        out::print_dim_str("Ondrel disconnected after reboot request; treating it as reboot in progress.");
        break;
      case RebootOutcome::not_confirmed:
        out::warn(
            "Ondrel stored the binding, but reboot confirmation was not observed. Continuing because the binding "
            "snapshot is already committed.");
        break;
    }
  }
  co_await core::sleep_for(std::chrono::milliseconds(300));
  co_return outcome;
}

asio::awaitable<CmdResult<core::Bytes>> send_binding_command(const PeripheralHandle& peripheral, InfoReceiver& info_rx,
                                                             std::uint8_t command, core::Bytes body) {
  const adapter::Request request{.channel = adapter::Channel::binding, .code = command, .params = std::move(body)};
  auto sent = co_await bh::send(peripheral, request);
  if (!sent) co_return std::unexpected(plain(sent.error().text));
  auto ack = co_await bh::await_reply(info_rx, request, binding_ack_timeout);
  if (!ack)
    co_return std::unexpected(plain(zv::adapter_words::exchange_failure(
        ack.error(), fmt::format("Timed out waiting for Ondrel binding ACK 0x{:02x}", command), "channel closed")));
  if (ack->status != 0)
    co_return std::unexpected(
        plain(fmt::format("Ondrel rejected binding command 0x{:02x} with status {}", command, ack->status)));
  co_return std::move(ack->payload);
}

asio::awaitable<CmdResult<void>> relay_binding_snapshot(const PeripheralHandle& peripheral, InfoReceiver& info_rx,
                                                        const OndrelBindingSnapshot& snapshot) {
  auto v = validate_cloud_snapshot(snapshot);
  if (!v) co_return std::unexpected(plain(v.error()));
  auto begun =
      co_await send_binding_command(peripheral, info_rx, SNAPSHOT_BEGIN, snapshot_begin_body(*v, snapshot.revision));
  if (!begun) co_return std::unexpected(begun.error());
  for (std::size_t i = 0; i < v->binding_uuids.size(); ++i) {
    core::Bytes body{static_cast<std::uint8_t>(i)};
    const auto& u = v->binding_uuids[i].bytes();
    body.insert(body.end(), u.begin(), u.end());
    auto item = co_await send_binding_command(peripheral, info_rx, SNAPSHOT_ITEM, std::move(body));
    if (!item) co_return std::unexpected(item.error());
    if (item->empty() || (*item)[0] != i)
      co_return std::unexpected(plain("Ondrel acknowledged the wrong snapshot item index"));
  }
  auto committed =
      co_await send_binding_command(peripheral, info_rx, SNAPSHOT_COMMIT, core::Bytes(v->hash.begin(), v->hash.end()));
  if (!committed) co_return std::unexpected(committed.error());
  if (committed->size() >= 16 && !std::equal(v->hash.begin(), v->hash.end(), committed->begin()))
    co_return std::unexpected(plain("Ondrel committed a different snapshot hash"));
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> confirm_snapshot_receipt(const api::client::ApiClient& client, std::string token,
                                                          const OndrelBindingSnapshot& snapshot) {
  auto answer = co_await ep::sync_confirm(client, std::move(token), snapshot.device_id, snapshot.sync_epoch,
                                          snapshot.revision, snapshot.snapshot_hash);
  if (!answer) co_return std::unexpected(cloud_error(answer.error()));
  if (!answer->success) co_return std::unexpected(plain("Cloud rejected the Ondrel snapshot receipt"));
  co_return CmdResult<void>{};
}

CmdError info_wait_error(const zv::device_ondrel::OndrelDeviceError& error, std::uint8_t type) {
  using Kind = zv::device_ondrel::OndrelDeviceError::Kind;
  if (error.kind == Kind::Timeout) return message_timeout_error(type);
  if (error.kind == Kind::Unsendable || error.kind == Kind::Link) return plain(error.text);
  return plain("channel closed");
}

asio::awaitable<CmdResult<std::optional<RuntimeAuthorization>>> connect_by_relationship_uuid(
    app::Context& ctx, std::optional<std::string> device_id, std::uint64_t wait_seconds, bool json,
    bool allow_unbound) {
  co_return co_await connect_by_relationship_uuid(services_of(ctx), std::move(device_id), wait_seconds, json,
                                                  allow_unbound);
}

asio::awaitable<CmdResult<std::optional<RuntimeAuthorization>>> connect_by_relationship_uuid(
    BindingServices services, std::optional<std::string> device_id, std::uint64_t wait_seconds, bool json,
    bool allow_unbound) {
  using Result = CmdResult<std::optional<RuntimeAuthorization>>;
  auto token = require_login_token(*services.store);
  if (!token) {
    if (allow_unbound) co_return Result{std::nullopt};
    co_return std::unexpected(token.error());
  }
  std::optional<std::string> normalized;
  if (device_id) {
    auto id = parse_device_id_arg(*device_id);
    if (!id) co_return std::unexpected(id.error());
    normalized = core::hex::encode(*id);
  }
  auto client = cloud_client(services);
  if (!client) co_return std::unexpected(client.error());
  auto listed = co_await ep::list_bindings(**client, *token);
  if (!listed) co_return std::unexpected(cloud_error(listed.error()));
  const auto& bindings = listed->bindings;
  std::optional<std::size_t> chosen;
  std::optional<CmdError> refusal;
  if (!normalized) {
    if (bindings.empty())
      refusal = plain("No Ondrel is bound to this account. Run: zentravoke ble ondrel bind-account");
    else if (bindings.size() > 1)
      refusal = plain("Multiple Ondrels are bound to this account; pass --device-id");
    else
      chosen = 0;
  } else {
    chosen = position_by_device_id(bindings, *normalized);
    if (!chosen) refusal = plain("This account is not bound to Ondrel " + *normalized);
  }
  if (refusal) {
    if (allow_unbound) co_return Result{std::nullopt};
    co_return std::unexpected(*refusal);
  }
  const ep::AccountOndrelBinding binding = bindings[*chosen];
  auto uuid = core::Uuid::parse(binding.binding_uuid);
  if (!uuid) co_return std::unexpected(plain(api::client::sanitize_server_text(core::message(uuid.error()))));

  auto link = co_await wait_for_ondrel_identity(services.backend, *uuid, binding.device_id, wait_seconds, json);
  if (!link)
    co_return std::unexpected(plain(fmt::format(
        "Ondrel did not connect through relationship UUID {}: {}. If firmware does not rescan immediately after setup "
        "disconnect, power-cycle the Ondrel and rerun `zentravoke ble session --protocol latest --device-id {}`.",
        binding.binding_uuid, link.error().message, binding.device_id)));
  std::uint64_t revision = 0;
  const HostBody authorized = [&](const PeripheralHandle&) -> asio::awaitable<CmdResult<void>> {
    auto r = co_await authorize_session(*link, **client, *token, binding.binding_uuid, nullptr);
    if (!r) co_return std::unexpected(r.error());
    revision = *r;
    co_return CmdResult<void>{};
  };
  auto held = co_await stop_host_on_failure(link->peripheral, authorized);
  if (!held) co_return std::unexpected(held.error());
  co_return Result{
      RuntimeAuthorization{std::move(link->peripheral), binding.device_id, binding.binding_uuid, revision}};
}

asio::awaitable<CmdResult<std::uint64_t>> authorize_session(OndrelLink& link, const api::client::ApiClient& client,
                                                            const std::string& token,
                                                            const std::string& relationship_uuid,
                                                            const std::function<void(std::string)>& progress) {
  auto step = [&](std::string text) {
    if (progress) progress(std::move(text));
  };
  step("Fetching latest cloud snapshot for authorization...");
  auto snapshot = co_await ep::get_snapshot(client, token, link.device_id);
  if (!snapshot) co_return std::unexpected(cloud_error(snapshot.error()));
  const auto& s = snapshot->snapshot;
  if (!s.relation_uuid || *s.relation_uuid != relationship_uuid) {
    core::Bytes reason(1, 0x01);  // g++ 12 cannot take a braced list inside co_await
    (void)co_await send_binding_command(link.peripheral, link.info_rx, SESSION_REJECT, std::move(reason));
    co_return std::unexpected(plain("Cloud no longer authorizes this relationship UUID"));
  }
  step(fmt::format("Relaying binding snapshot revision {} to Ondrel...", s.revision));
  auto relayed = co_await relay_binding_snapshot(link.peripheral, link.info_rx, s);
  if (!relayed) co_return std::unexpected(relayed.error());
  step("Confirming cloud receipt...");
  auto confirmed = co_await confirm_snapshot_receipt(client, token, s);
  if (!confirmed) co_return std::unexpected(confirmed.error());
  step("Sending SESSION_ACCEPT before DFU entry...");
  auto accepted = co_await send_binding_command(link.peripheral, link.info_rx, SESSION_ACCEPT, {});
  if (!accepted) co_return std::unexpected(accepted.error());
  co_return s.revision;
}

}  // namespace zv::cli::commands::ble::link
