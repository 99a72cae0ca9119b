#pragma once
// The cloud side of the role lookup that gates the hidden commands: ask for the
// role of the stored login and refresh an expired token once. It never fails:
// every failure becomes an error code in the result. Storing a refreshed token
// and reading the login store are the caller's.

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/api/client.hpp>

namespace zv::api::role_lookup {

struct RoleLookup {
  bool logged_in = false;
  // The role text trimmed and ASCII lower-cased ("admin", "expired", or any
  // other text); "guest" when no role was obtained or the text was empty.
  std::string role = "guest";
  // "missing_phone", "status_{code}", "timeout" or "network"; absent on success.
  std::optional<std::string> error;
  // The new login token when a refresh succeeded; the caller stores it.
  std::optional<std::string> refreshed_token;
  bool operator==(const RoleLookup&) const = default;
};

// Trimmed (Unicode White_Space) and ASCII lower-cased; empty gives "guest".
std::string normalize_role(std::string_view text);

// "status_{code}" for a status outside 2xx, "timeout", else "network".
std::string role_error_code(const client::ApiError& error);

// No token (or an empty one): not logged in, guest, no request. A token without
// a phone number: not logged in, guest, "missing_phone", no request. Otherwise
// POST /get-user-role; a role of "expired" triggers one POST /refresh-token and
// a second role request with the new token, whose role stands whatever it is.
asio::awaitable<RoleLookup> lookup_role(client::ApiClient client, std::string phone_number,
                                        std::optional<std::string> token);

}  // namespace zv::api::role_lookup
