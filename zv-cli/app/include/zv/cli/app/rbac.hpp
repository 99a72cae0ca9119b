#pragma once
// The account's role: how the cloud's role text is read, and the lookup that asks the cloud
// for the role of the stored login (refreshing an expired token once).

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>

#include <zv/api/client.hpp>

namespace zv::cli::app::config {
class ConfigStore;
}

namespace zv::cli::app::rbac {

enum class RoleKind { Admin, Developer, Moderator, Factory, Tester, Guest, Expired, Other };

struct Role {
  RoleKind kind = RoleKind::Guest;
  std::string other;  // Other only: the trimmed, ASCII-lower-cased text
  bool operator==(const Role&) const = default;
};

// Trims Unicode White_Space and lower-cases ASCII letters; the empty text is Guest.
Role parse_role(std::string_view text);
// "admin", "developer", ..., or the Other text itself.
std::string display_name(const Role& role);

// "status_<code>", "timeout" or "network".
std::string role_error_code(const zv::api::client::ApiError& error);

struct RoleLookup {
  std::string phone;  // the stored phone number, possibly empty
  bool logged_in = false;
  Role role;
  std::optional<std::string> role_lookup_error;
  // No token is known, and the store may hold one it cannot give (locked, or out of reach): the
  // user's role cannot be told, and this is what to say instead (the store's `missing_login`
  // text), with that case's code.
  std::optional<std::string> login_held = std::nullopt;
  std::string login_held_code;
  bool operator==(const RoleLookup&) const = default;
};

// POST /get-user-role and parse the answer's role.
asio::awaitable<zv::api::client::ApiResult<Role>> query_role(zv::api::client::ApiClient client,
                                                            std::string phone, std::string token);

// Never fails: every failure is an error code in the record, a login the store holds but cannot give
// `login_held`.
// Asks the cloud afresh each time; an "expired" role triggers one token refresh, whose token is
// stored in `store`.
asio::awaitable<RoleLookup> lookup_role(zv::cli::app::config::ConfigStore& store);

}  // namespace zv::cli::app::rbac
