#include <zv/api/role_lookup.hpp>

#include <zv/api/endpoints/auth.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::api::role_lookup {

std::string normalize_role(std::string_view text) {
  std::string role = zv::core::to_ascii_lowercase(zv::core::trim(text));
  return role.empty() ? std::string("guest") : role;
}

std::string role_error_code(const client::ApiError& error) {
  switch (error.kind) {
    case client::ApiError::Kind::Status:
      return "status_" + std::to_string(error.status_code);
    case client::ApiError::Kind::Timeout:
      return "timeout";
    case client::ApiError::Kind::Network:
      return "network";
  }
  return "network";
}

asio::awaitable<RoleLookup> lookup_role(client::ApiClient client, std::string phone_number,
                                        std::optional<std::string> token) {
  RoleLookup out;
  if (!token || token->empty()) co_return out;
  if (phone_number.empty()) {
    out.error = "missing_phone";
    co_return out;
  }
  out.logged_in = true;
  auto first = co_await endpoints::auth::get_user_role(client, phone_number, *token);
  if (!first) {
    out.error = role_error_code(first.error());
    co_return out;
  }
  out.role = normalize_role(first->role);
  if (out.role != "expired") co_return out;

  auto fresh = co_await endpoints::auth::refresh_token(client, *token);
  if (!fresh) {
    out.error = role_error_code(fresh.error());
    co_return out;
  }
  out.refreshed_token = fresh->token;
  auto second = co_await endpoints::auth::get_user_role(client, phone_number, fresh->token);
  if (!second) {
    out.role = "guest";
    out.error = role_error_code(second.error());
    co_return out;
  }
  out.role = normalize_role(second->role);
  co_return out;
}

}  // namespace zv::api::role_lookup
