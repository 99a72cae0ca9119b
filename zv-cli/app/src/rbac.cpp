#include <zv/cli/app/rbac.hpp>

#include <string>

#include <zv/api/endpoints/auth.hpp>
#include <zv/api/environment.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::app::rbac {

using zv::api::client::ApiError;

Role parse_role(std::string_view text) {
  std::string t(zv::core::trim(text));
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (t.empty() || t == "guest") return {RoleKind::Guest, {}};
  if (t == "admin") return {RoleKind::Admin, {}};
  if (t == "developer") return {RoleKind::Developer, {}};
  if (t == "moderator") return {RoleKind::Moderator, {}};
  if (t == "factory") return {RoleKind::Factory, {}};
  if (t == "tester") return {RoleKind::Tester, {}};
  if (t == "expired") return {RoleKind::Expired, {}};
  return {RoleKind::Other, std::move(t)};
}

std::string display_name(const Role& role) {
  switch (role.kind) {
    case RoleKind::Admin: return "admin";
    case RoleKind::Developer: return "developer";
    case RoleKind::Moderator: return "moderator";
    case RoleKind::Factory: return "factory";
    case RoleKind::Tester: return "tester";
    case RoleKind::Guest: return "guest";
    case RoleKind::Expired: return "expired";
    case RoleKind::Other: return role.other;
  }
  return role.other;
}

std::string role_error_code(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::Status: return "status_" + std::to_string(error.status_code);
    case ApiError::Kind::Timeout: return "timeout";
    case ApiError::Kind::Network: return "network";
  }
  return "network";
}

asio::awaitable<zv::api::client::ApiResult<Role>> query_role(zv::api::client::ApiClient client,
                                                            std::string phone, std::string token) {
  auto answer = co_await zv::api::endpoints::auth::get_user_role(std::move(client), std::move(phone),
                                                               std::move(token));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return parse_role(answer->role);
}

asio::awaitable<RoleLookup> lookup_role(zv::cli::app::config::ConfigStore& store) {
  RoleLookup out;
  out.phone = store.config.auth.phoneNumber;
  auto token = store.token();
  if (!token || token->empty()) {
    if (auto missing = store.missing_login(); missing.held()) {
      out.login_held = missing.message;
      out.login_held_code = std::string(missing.code());
    }
    co_return out;
  }
  if (out.phone.empty()) {
    out.role_lookup_error = "missing_phone";
    co_return out;
  }
  // The lookup prints nothing, so an unusable base URL is not reported here.
  auto url = zv::api::environment::api_url_in_force(cloud_errors::current_environment(store.config).env);
  std::optional<zv::api::client::ApiClient> env;
  if (url) env.emplace(std::move(*url));
  out.logged_in = true;
  if (!env) {
    // A base URL that cannot be used fails before anything is sent, as a transport error does.
    out.role_lookup_error = "network";
    co_return out;
  }
  auto first = co_await query_role(*env, out.phone, *token);
  if (!first) {
    out.role_lookup_error = role_error_code(first.error());
    co_return out;
  }
  if (first->kind != RoleKind::Expired) {
    out.role = std::move(*first);
    co_return out;
  }
  auto refreshed = co_await zv::api::endpoints::auth::refresh_token(*env, *token);
  if (!refreshed) {
    out.role = std::move(*first);
    out.role_lookup_error = role_error_code(refreshed.error());
    co_return out;
  }
  // A failed save has printed its own line; the lookup goes on with the new token.
  (void)store.set_token(refreshed->token);
  auto second = co_await query_role(*env, out.phone, refreshed->token);
  if (!second) {
    out.role_lookup_error = role_error_code(second.error());
    co_return out;
  }
  out.role = std::move(*second);
  co_return out;
}

}  // namespace zv::cli::app::rbac
