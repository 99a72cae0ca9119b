#include <zv/cli/ble_link/ondrel/bind_flow.hpp>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/prompt.hpp>
#include <zv/cli/ble_link/ondrel/link.hpp>
#include <zv/core/async.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/console.hpp>
#include <zv/platform/process.hpp>

namespace zv::cli::commands::ble::link {

namespace ep = zv::api::endpoints::ondrel_binding;
namespace out = zv::cli::app::output;

std::vector<std::string> restart_arguments(std::span<const std::string> current, std::string_view device_id) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const std::string& a = current[i];
    if (a == "--new-ondrel" || a.starts_with("--device-id=")) continue;
    if (a == "--device-id") {
      ++i;  // its value goes with it
      continue;
    }
    args.push_back(a);
  }
  args.push_back("--device-id");
  args.emplace_back(device_id);
  return args;
}

CmdError restart_with_device_id(std::string_view device_id) {
  auto current = platform::process::own_arguments();
  if (!current) return plain(current.error());
  auto status = platform::process::run_self_and_wait(restart_arguments(*current, device_id));
  if (!status) return plain(status.error());
  core::exit_at_once(*status);
}

namespace {

std::string recovery_hint(std::string_view device_id) {
  return fmt::format(
      "Recovery: rerun `zentravoke ble ondrel bind-account --device-id {0} --wait 120` to replay the authoritative "
      "cloud snapshot. If the Ondrel already switched to the relationship UUID, `zentravoke ble session --protocol "
      "latest --device-id {0}` will also reconcile and authorize it.",
      device_id);
}

// The answer to the y/N question: yes, no, or none when it could not be asked.
asio::awaitable<std::optional<bool>> ask_yes_no(std::string question) {
  // No default handed to the prompt: an empty answer is the default no, read below.
  auto pending = zv::cli::app::ask(zv::cli::app::terminal_prompt, std::move(question), std::nullopt);
  auto answer = co_await std::move(pending);
  if (!answer) co_return std::nullopt;
  const auto word = core::to_ascii_lowercase(core::trim(*answer));
  co_return word == "y" || word == "yes";
}

}  // namespace

asio::awaitable<CmdError> bind_account(app::Context& ctx, std::uint64_t wait_seconds, bool json, bool yes) {
  co_return co_await bind_account(services_of(ctx), wait_seconds, json, yes);
}

asio::awaitable<CmdError> bind_account(BindingServices services, std::uint64_t wait_seconds, bool json, bool yes) {
  auto token = require_login_token(*services.store);
  if (!token) co_return token.error();
  auto client = cloud_client(services);
  if (!client) co_return client.error();
  auto link = co_await wait_for_ondrel_identity(services.backend, setup_uuid(), std::nullopt, wait_seconds, json);
  if (!link) co_return link.error();
  const std::string id = link->device_id;
  std::string relation;
  const LinkBody body = [&](OndrelLink& opened) -> asio::awaitable<CmdResult<void>> {
    auto listed = co_await ep::list_bindings(**client, *token);
    if (!listed)
      co_return std::unexpected(
          plain("Cloud binding-list failed before Ondrel was changed: " + cloud_error(listed.error()).message));
    const ep::AccountOndrelBinding* existing = nullptr;
    for (const auto& b : listed->bindings)
      if (b.device_id == id) {
        existing = &b;
        break;
      }
    if (!json) {
      out::info("Ondrel discovered through setup UUID.");
      out::info("Device ID: " + id);
      if (existing)
        out::info(api::client::sanitize_server_text(
            fmt::format("This account is already bound: relationship UUID {} revision={}.", existing->binding_uuid,
                        existing->revision)));
      else
        out::info("This account does not have a relationship with this Ondrel yet.");
    }
    if (!existing && !yes) {
      if (!json && platform::console::is_terminal(platform::console::Stream::input)) {
        auto answer = co_await ask_yes_no(fmt::format("Bind Ondrel {} to the currently logged-in account? [y/N]", id));
        if (!answer) co_return std::unexpected(plain("Could not read the answer from the terminal"));
        if (!*answer) co_return std::unexpected(plain("Binding cancelled."));
      } else {
        co_return std::unexpected(
            plain(fmt::format("Refusing to bind Ondrel {} without confirmation. Re-run with --yes.", id)));
      }
    }
    auto bound = co_await ep::bind(**client, *token, id);
    if (!bound)
      co_return std::unexpected(
          plain("Cloud bind failed before Ondrel was changed: " + cloud_error(bound.error()).message));
    if (!bound->success)
      co_return std::unexpected(plain("Cloud bind endpoint returned success=false before Ondrel was changed"));
    const auto& snapshot = bound->snapshot;
    if (!snapshot.relation_uuid)
      co_return std::unexpected(plain("Cloud bind response did not include this account's relationship UUID"));
    relation = *snapshot.relation_uuid;
    if (!json) {
      out::success(api::client::sanitize_server_text(fmt::format("Cloud relationship {} at revision {} (created={}).",
                                                                 relation, snapshot.revision, bound->created)));
      out::print_dim_str("Relaying complete binding snapshot to Ondrel over setup connection...");
    }
    auto relayed = co_await relay_binding_snapshot(opened.peripheral, opened.info_rx, snapshot);
    if (!relayed)
      co_return std::unexpected(plain(api::client::sanitize_server_text(
          fmt::format("Cloud relationship {} exists, but Ondrel did not commit the snapshot: {}. {}", relation,
                      relayed.error().message, recovery_hint(id)))));
    auto confirmed = co_await confirm_snapshot_receipt(**client, *token, snapshot);
    if (!confirmed)
      co_return std::unexpected(plain(fmt::format("Ondrel committed cloud revision {}, but sync-confirm failed: {}. {}",
                                                  snapshot.revision, confirmed.error().message, recovery_hint(id))));
    auto reboot = co_await request_post_bind_reboot(opened.peripheral, opened.info_rx, json);
    if (!reboot)
      co_return std::unexpected(
          plain(fmt::format("Ondrel stored binding snapshot revision {}, but reboot request failed: {}. {}",
                            snapshot.revision, reboot.error().message, recovery_hint(id))));
    if (!json) {
      out::success(fmt::format("Ondrel {} stored binding snapshot revision {} and reboot outcome={}.", id,
                               snapshot.revision, name(*reboot)));
      out::print_dim_str(
          "Closing setup connection, then restarting BLE locally to advertise the relationship UUID after Ondrel "
          "reboot.");
    }
    co_return CmdResult<void>{};
  };
  auto held = co_await hold_link(std::move(*link), body);
  if (!held) co_return held.error();
  co_await core::sleep_for(std::chrono::milliseconds(500));
  // A bind stopped meanwhile restarts no session.
  const bool stopped = co_await core::cancellation_requested();
  if (stopped) co_return plain("the binding was stopped");
  if (!json)
    out::print_dim_str(fmt::format("Restarting as `zentravoke ble session --protocol latest --device-id {}`...", id));
  auto restart = [id] { return restart_with_device_id(id); };
  auto pending = core::run_blocking(std::move(restart));
  auto restarted = co_await std::move(pending);
  const std::string why = restarted ? restarted->message : restarted.error().message();
  co_return plain(api::client::sanitize_server_text(fmt::format(
      "Binding completed, but CLI could not restart the relationship UUID session {}: {}. Rerun `zentravoke "
      "ble session --protocol latest --device-id {}`.",
      relation, why, id)));
}

}  // namespace zv::cli::commands::ble::link
