#include <zv/cli/ble/ondrel/commands.hpp>

#include <fmt/format.h>
#include <csignal>
#include <vector>
#include <cstdio>

#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/ondrel/device_id.hpp>
#include <zv/cli/ble_link/ondrel/link.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json_record.hpp>

namespace zv::cli::commands::ble::ondrel {

namespace ph = zv::ble::peripheral_host;
namespace ep = zv::api::endpoints::ondrel_binding;
namespace out = zv::cli::app::output;
using link::plain;
using nlohmann::json;

namespace {

// Text from the cloud, its control characters escaped.
std::string safe(std::string_view text) { return api::client::sanitize_server_text(text); }

json snapshot_value(const link::OndrelBindingSnapshot& s) {
  auto v = core::json::to_value(s);
  return v ? std::move(*v) : json(nullptr);
}

// The account's relationship UUID for the canonical id when it holds one, else the setup UUID.
asio::awaitable<link::CmdResult<core::Uuid>> advertised_for(const api::client::ApiClient& client, const std::string& token,
                                                      const std::optional<std::string>& device_id) {
  if (!device_id) co_return link::setup_uuid();
  auto id = link::parse_device_id_arg(*device_id);
  if (!id) co_return std::unexpected(id.error());
  auto listed = co_await ep::list_bindings(client, token);
  if (!listed) co_return std::unexpected(link::cloud_error(listed.error()));
  auto at = link::position_by_device_id(listed->bindings, core::hex::encode(*id));
  if (!at) co_return link::setup_uuid();
  auto uuid = core::Uuid::parse(listed->bindings[*at].binding_uuid);
  if (!uuid) co_return std::unexpected(plain(api::client::sanitize_server_text(core::message(uuid.error()))));
  co_return *uuid;
}

// The login and the cloud client of the environment in force.
struct Account {
  std::string token;
  api::client::ApiClient* client = nullptr;
};
link::CmdResult<Account> logged_in(app::Context& ctx) {
  auto token = link::require_login_token(ctx.config());
  if (!token) return std::unexpected(token.error());
  auto client = link::cloud_client(ctx);
  if (!client) return std::unexpected(client.error());
  return Account{std::move(*token), *client};
}
// What the commands that reach the adapter start with: no daemon holding it, then the account.
asio::awaitable<link::CmdResult<Account>> open_account(app::Context& ctx) {
  auto daemon = co_await link::ensure_ble_daemon_stopped();
  if (!daemon) co_return std::unexpected(daemon.error());
  co_return logged_in(ctx);
}

// The adapter's link under the account's relationship UUID for the id (the setup UUID without one).
asio::awaitable<link::CmdResult<link::OndrelLink>> open_account_link(app::Context& ctx, const Account& account,
                                                         const std::optional<std::string>& device_id,
                                                         std::uint64_t wait, bool json_out) {
  auto service = co_await advertised_for(*account.client, account.token, device_id);
  if (!service) co_return std::unexpected(service.error());
  co_return co_await link::wait_for_ondrel_identity(ctx.ble(), *service, device_id, wait, json_out);
}

// The snapshot relayed over an opened link and its receipt confirmed to the cloud.
asio::awaitable<link::CmdResult<void>> relay_and_confirm(link::OndrelLink& link, const Account& account,
                                                   const link::OndrelBindingSnapshot& snapshot) {
  auto relayed = co_await link::relay_binding_snapshot(link.peripheral, link.info_rx, snapshot);
  if (!relayed) co_return std::unexpected(relayed.error());
  co_return co_await link::confirm_snapshot_receipt(*account.client, account.token, snapshot);
}

// The report of a reconciled link: the JSON object with "ok", "snapshot" and `more`, or `success`.
void report_reconciled(const link::OndrelBindingSnapshot& snapshot, bool json_out, const std::string& success,
                       json more = json::object()) {
  if (json_out) {
    more["ok"] = true;
    more["snapshot"] = snapshot_value(snapshot);
    out::print_json_line(more);
  } else {
    out::success(success);
  }
}

}  // namespace

asio::awaitable<link::CmdResult<void>> binding_list(app::Context& ctx) {
  auto account = logged_in(ctx);
  if (!account) co_return std::unexpected(account.error());
  auto listed = co_await ep::list_bindings(*account->client, account->token);
  if (!listed) co_return std::unexpected(link::cloud_error(listed.error()));
  if (ctx.json()) {
    auto text = core::json::to_text(listed->bindings);
    out::write_json_stdout(text ? *text : "[]");
    co_return link::CmdResult<void>{};
  }
  if (listed->bindings.empty()) {
    out::info("No Ondrel is bound to this account.");
    co_return link::CmdResult<void>{};
  }
  for (const auto& b : listed->bindings)
    out::write_line_stdout(
        safe(fmt::format("{}  {}  revision={} applied={}", b.device_id, b.binding_uuid, b.revision,
                         b.last_applied_revision ? std::to_string(*b.last_applied_revision) : std::string("never"))));
  co_return link::CmdResult<void>{};
}

asio::awaitable<link::CmdResult<void>> bind_account_command(app::Context& ctx, OndrelBindingConnectArgs args) {
  const bool json_out = ctx.json();
  auto account = co_await open_account(ctx);
  if (!account) co_return std::unexpected(account.error());
  auto opened =
      co_await link::wait_for_ondrel_identity(ctx.ble(), link::setup_uuid(), args.device_id, args.wait, json_out);
  if (!opened) co_return std::unexpected(opened.error());
  const std::string device_id = opened->device_id;
  std::optional<ep::BindResponse> bound;
  link::RebootOutcome reboot = link::RebootOutcome::not_confirmed;
  const link::LinkBody body = [&](link::OndrelLink& link) -> asio::awaitable<link::CmdResult<void>> {
    auto answer = co_await ep::bind(*account->client, account->token, link.device_id);
    if (!answer) co_return std::unexpected(link::cloud_error(answer.error()));
    bound = std::move(*answer);
    auto relayed = co_await relay_and_confirm(link, *account, bound->snapshot);
    if (!relayed) co_return std::unexpected(relayed.error());
    auto rebooted = co_await link::request_post_bind_reboot(link.peripheral, link.info_rx, json_out);
    if (!rebooted) co_return std::unexpected(rebooted.error());
    reboot = *rebooted;
    co_return link::CmdResult<void>{};
  };
  auto held = co_await link::hold_link(std::move(*opened), body);
  if (!held) co_return std::unexpected(held.error());
  const auto& snapshot = bound->snapshot;
  if (json_out) {
    out::print_json_line(json{{"created", bound->created},
                              {"ok", true},
                              {"ondrel_reboot_requested", true},
                              {"post_bind_reboot", std::string(name(reboot))},
                              {"snapshot", snapshot_value(snapshot)}});
  } else {
    out::success(
        safe(fmt::format("Ondrel {} synchronized at revision {} and reboot outcome={}; relationship UUID {}.",
                         device_id, snapshot.revision, name(reboot), snapshot.relation_uuid.value_or("unknown"))));
  }
  co_return link::CmdResult<void>{};
}

asio::awaitable<link::CmdResult<void>> sync_account(app::Context& ctx, OndrelBindingConnectArgs args) {
  const bool json_out = ctx.json();
  auto account = co_await open_account(ctx);
  if (!account) co_return std::unexpected(account.error());
  auto opened = co_await open_account_link(ctx, *account, args.device_id, args.wait, json_out);
  if (!opened) co_return std::unexpected(opened.error());
  const std::string device_id = opened->device_id;
  link::OndrelBindingSnapshot snapshot;
  const link::LinkBody body = [&](link::OndrelLink& link) -> asio::awaitable<link::CmdResult<void>> {
    auto fetched = co_await ep::get_snapshot(*account->client, account->token, link.device_id);
    if (!fetched) co_return std::unexpected(link::cloud_error(fetched.error()));
    snapshot = fetched->snapshot;
    co_return co_await relay_and_confirm(link, *account, snapshot);
  };
  auto held = co_await link::hold_link(std::move(*opened), body);
  if (!held) co_return std::unexpected(held.error());
  report_reconciled(snapshot, json_out,
                    fmt::format("Ondrel {} now matches cloud revision {}.", device_id, snapshot.revision));
  co_return link::CmdResult<void>{};
}

asio::awaitable<link::CmdResult<void>> unbind_account(app::Context& ctx, OndrelBindingMutationArgs args) {
  if (!args.yes)
    co_return std::unexpected(plain("This removes the current account from the Ondrel. Re-run with --yes."));
  const bool json_out = ctx.json();
  auto account = co_await open_account(ctx);
  if (!account) co_return std::unexpected(account.error());
  auto id = link::parse_device_id_arg(args.device_id);
  if (!id) co_return std::unexpected(id.error());
  const std::string canonical = core::hex::encode(*id);
  auto listed = co_await ep::list_bindings(*account->client, account->token);
  if (!listed) co_return std::unexpected(link::cloud_error(listed.error()));
  auto at = link::position_by_device_id(listed->bindings, canonical);
  std::optional<link::OndrelLink> link;
  link::OndrelBindingSnapshot snapshot;
  if (at) {
    const auto binding = listed->bindings[*at];
    auto removed = co_await ep::unbind(*account->client, account->token, canonical, binding.binding_uuid);
    if (!removed) co_return std::unexpected(link::cloud_error(removed.error()));
    auto old = core::Uuid::parse(binding.binding_uuid);
    if (!old) co_return std::unexpected(plain(api::client::sanitize_server_text(core::message(old.error()))));
    const std::uint64_t first = std::min<std::uint64_t>(args.wait, 30);
    auto opened = co_await link::wait_for_ondrel_identity(ctx.ble(), *old, canonical, first, json_out);
    if (!opened && args.wait > first) {
      if (!json_out)
        out::warn(fmt::format("Old relationship UUID did not connect ({}); falling back to setup UUID.",
                              opened.error().message));
      opened = co_await link::wait_for_ondrel_identity(ctx.ble(), link::setup_uuid(), canonical, args.wait - first, json_out);
    }
    if (!opened) co_return std::unexpected(opened.error());
    link.emplace(std::move(*opened));
    snapshot = removed->snapshot;
  } else {
    auto fetched = co_await ep::get_snapshot(*account->client, account->token, canonical);
    if (!fetched) co_return std::unexpected(link::cloud_error(fetched.error()));
    if (!json_out) out::info("Cloud relationship is already absent; finishing Ondrel reconciliation through setup.");
    auto opened = co_await link::wait_for_ondrel_identity(ctx.ble(), link::setup_uuid(), canonical, args.wait, json_out);
    if (!opened) co_return std::unexpected(opened.error());
    link.emplace(std::move(*opened));
    snapshot = fetched->snapshot;
  }
  const link::LinkBody body = [&](link::OndrelLink& opened) { return relay_and_confirm(opened, *account, snapshot); };
  auto held = co_await link::hold_link(std::move(*link), body);
  if (!held) co_return std::unexpected(held.error());
  report_reconciled(snapshot, json_out,
                    fmt::format("Account removed from Ondrel {}; other members are unchanged.", canonical));
  co_return link::CmdResult<void>{};
}

asio::awaitable<link::CmdResult<void>> factory_reset(app::Context& ctx, OndrelFactoryResetArgs args) {
  static constexpr std::string_view notice =
      "此 Ondrel 将恢复出厂状态，所有绑定关系都将被清除。完成后，任何用户都可以重新绑定此 Ondrel。";
  if (!args.yes) co_return std::unexpected(plain(std::string(notice) + "\nRe-run with --yes to continue."));
  const bool json_out = ctx.json();
  auto account = co_await open_account(ctx);
  if (!account) co_return std::unexpected(account.error());
  if (!json_out) out::warn(notice);
  auto opened = co_await open_account_link(ctx, *account, args.device_id, args.wait, json_out);
  if (!opened) co_return std::unexpected(opened.error());
  const std::string device_id = opened->device_id;
  core::Uuid request_id;
  std::optional<ep::MutationResponse> reset;
  const link::LinkBody body = [&](link::OndrelLink& link) -> asio::awaitable<link::CmdResult<void>> {
    if (args.request_id) {
      auto given = core::Uuid::parse(*args.request_id);
      if (!given) co_return std::unexpected(plain(api::client::sanitize_server_text(core::message(given.error()))));
      request_id = *given;
    } else {
      request_id = link::random_uuid_v4();
    }
    auto answer = co_await ep::factory_reset(*account->client, account->token, link.device_id, request_id.to_string());
    if (!answer) co_return std::unexpected(link::cloud_error(answer.error()));
    reset = std::move(*answer);
    co_return co_await relay_and_confirm(link, *account, reset->snapshot);
  };
  auto held = co_await link::hold_link(std::move(*opened), body);
  if (!held) co_return std::unexpected(held.error());
  json more{{"repeated", reset->repeated}, {"request_id", request_id.to_string()}};
  report_reconciled(reset->snapshot, json_out,
                    fmt::format("Ondrel {} was restored to an unbound setup-ready state (request_id={}).", device_id,
                                request_id.to_string()),
                    std::move(more));
  co_return link::CmdResult<void>{};
}

asio::awaitable<link::CmdResult<void>> serve_account(app::Context& ctx, OndrelServeArgs args) {
  const bool json_out = ctx.json();
  auto daemon = co_await link::ensure_ble_daemon_stopped();
  if (!daemon) co_return std::unexpected(daemon.error());
  auto auth = co_await link::connect_by_relationship_uuid(ctx, args.device_id, args.wait, json_out, false);
  if (!auth) co_return std::unexpected(auth.error());
  // Without allow_unbound every refusal is an error, so an authorization is here.
  const auto& a = **auth;
  const link::HostBody body = [&](const ph::PeripheralHandle&) -> asio::awaitable<link::CmdResult<void>> {
    // Ctrl+C is caught from before the report on, so that whoever reads the report may stop the
    // serving at once.
    std::optional<core::SignalListener> interrupt;
    if (args.duration == 0) {
      auto ex = co_await asio::this_coro::executor;
      std::vector<int> ctrl_c_only{SIGINT};
      auto listening = core::SignalListener::open(ex, std::move(ctrl_c_only));
      if (!listening) co_return std::unexpected(plain(listening.error().message()));
      interrupt.emplace(std::move(*listening));
    }
    if (json_out) {
      out::print_json_line(json{{"binding_uuid", a.relationship_uuid},
                                {"device_id", a.device_id},
                                {"ok", true},
                                {"revision", a.revision},
                                {"state", "authorized"}});
    } else {
      out::success(safe(fmt::format("Ondrel {} runtime session authorized.", a.device_id)));
      out::info(args.duration > 0 ? fmt::format("Serving for {} seconds.", args.duration)
                                  : std::string("Serving until Ctrl-C."));
    }
    std::fflush(stdout);
    if (interrupt) {
      auto interrupted = co_await interrupt->wait();
      if (!interrupted) co_return std::unexpected(plain(interrupted.error().message()));
    } else {
      co_await core::sleep_for(link::seconds_bound(args.duration));
    }
    co_return link::CmdResult<void>{};
  };
  co_return co_await link::hold_host(a.peripheral, body);
}

}  // namespace zv::cli::commands::ble::ondrel
