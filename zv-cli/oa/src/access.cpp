// The moderators' access check and `oa status`, which reports it.
#include <zv/cli/oa/oa.hpp>

#include <string>

#include <nlohmann/json.hpp>

#include <zv/api/endpoints/auth.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/oa/commands/oa_tables.hpp>
#include <zv/core/json.hpp>

namespace zv::cli::commands::oa {

namespace out = zv::cli::app::output;
namespace c = zv::api::client;
namespace j = zv::core::json;
using c::ApiResult;
using nlohmann::json;

bool is_oa_role(std::string_view role) { return role == "admin" || role == "developer" || role == "moderator"; }

asio::awaitable<ApiResult<CurrentRole>> fetch_current_role(c::ApiClient client, std::string token, std::string phone,
                                                           zv::cli::app::config::ConfigStore& store) {
  auto first = co_await zv::api::endpoints::auth::get_user_role(client, phone, token);
  if (!first) co_return std::unexpected(std::move(first.error()));
  if (first->role != "expired") co_return CurrentRole{std::move(first->role), std::move(token)};
  auto refreshed = co_await zv::api::endpoints::auth::refresh_token(client, token);
  if (!refreshed) co_return std::unexpected(std::move(refreshed.error()));
  // A failed save has printed its own line; the new token is used all the same.
  (void)store.set_token(refreshed->token);
  auto second = co_await zv::api::endpoints::auth::get_user_role(client, phone, refreshed->token);
  if (!second) co_return std::unexpected(std::move(second.error()));
  co_return CurrentRole{std::move(second->role), std::move(refreshed->token)};
}

asio::awaitable<std::expected<OaSession, int>> require_oa_access(bool admin_only) {
  auto store = zv::cli::app::config::ConfigStore::load();
  auto token = store.token();
  if (!token || token->empty()) co_return std::unexpected(out::fail(store.missing_login().message));
  const std::string phone = store.config.auth.phoneNumber;
  if (phone.empty())
    co_return std::unexpected(out::fail("Missing phone number for current token. Run: zentravoke login"));
  auto client = app::cloud_errors::api_client_for_current(store.config);
  if (!client) co_return std::unexpected(1);
  auto current = co_await fetch_current_role(*client, *token, phone, store);
  if (!current) co_return std::unexpected(describe_oa_error(current.error()));
  const std::string& role = current->role;
  if (admin_only ? role == "admin" : is_oa_role(role))
    co_return OaSession{std::move(*client), std::move(current->token)};
  if (is_oa_role(role))
    co_return std::unexpected(
        out::fail("Current account does not have permission for this OA command (role: " + role + ")."));
  const std::string reason = role == "expired" ? "session expired" : "role: " + role;
  co_return std::unexpected(
      out::fail("Current account does not have OA access (" + reason + "). Run: zentravoke login"));
}

asio::awaitable<int> run_oa_status(const zv::cli::app::Context& ctx) {
  auto store = zv::cli::app::config::ConfigStore::load();
  const std::string phone = store.config.auth.phoneNumber;
  const std::string username = store.config.auth.username;
  auto token = store.token();
  json report{{"keyring_available", store.token_store_available()},
              {"logged_in", false},
              {"oa_access", false},
              {"phone", phone},
              {"role", nullptr},
              {"username", username}};
  if (!token || token->empty()) {
    // A keyring that keeps the token locked leaves the answer open: it is no "Not logged in".
    if (auto missing = store.missing_login(); missing.held()) co_return out::fail(missing.message);
  }
  if (phone.empty() || !token || token->empty()) {
    if (ctx.json()) {
      out::print_json_value(report);
    } else {
      ctx.out().print_yellow(app::config::not_logged_in_message);
    }
    co_return 0;
  }
  auto client = app::cloud_errors::api_client_for_current(store.config);
  if (!client) co_return 1;
  auto current = co_await fetch_current_role(*client, *token, phone, store);
  if (!current) co_return describe_oa_error(current.error());
  const bool access = is_oa_role(current->role);
  if (ctx.json()) {
    report["logged_in"] = true;
    report["oa_access"] = access;
    report["role"] = current->role;
    out::print_json_value(report);
    co_return 0;
  }
  if (!access) {
    ctx.out().print_yellow("Logged in as " + phone +
                           ", but this account does not have OA access (role: " + current->role + ").");
    co_return 0;
  }
  ctx.out().print_green("Logged in to OA");
  if (!username.empty()) ctx.out().print_cyan("Username: " + username);
  ctx.out().print_cyan("Phone:    " + phone);
  ctx.out().print_cyan("Role:     " + current->role);
  co_return 0;
}

}  // namespace zv::cli::commands::oa
