#pragma once
// Account endpoints: login code, login, user name, role and token refresh.
// The operations check no argument and look into no answer beyond its record;
// the callers keep the token store.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/api/client.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::auth {

struct SendCodeRequest {
  std::string phoneNumber;
};
struct VerifyCodeRequest {
  std::string phoneNumber;
  std::string verificationCode;
  std::string region;    // always "CN"
  std::string platform;  // always "cli"
};
struct ChangeUsernameRequest {
  std::string token;
  std::string newUsername;
};
struct GetUserRoleRequest {
  std::string phoneNumber;
  std::string token;
};
struct RefreshTokenRequest {
  std::string token;
};

struct VerifyCodeResponse {
  std::string token;
  std::string username;
  std::optional<std::string> message;
  bool operator==(const VerifyCodeResponse&) const = default;
};
// The role as the server spells it; callers trim and lower-case it.
struct UserRoleResponse {
  std::string role;
  bool operator==(const UserRoleResponse&) const = default;
};
struct RefreshTokenResponse {
  std::string token;
  bool operator==(const RefreshTokenResponse&) const = default;
};

namespace j = zv::core::json;
const j::Record<SendCodeRequest>& json_record(j::For<SendCodeRequest>);
const j::Record<VerifyCodeRequest>& json_record(j::For<VerifyCodeRequest>);
const j::Record<ChangeUsernameRequest>& json_record(j::For<ChangeUsernameRequest>);
const j::Record<GetUserRoleRequest>& json_record(j::For<GetUserRoleRequest>);
const j::Record<RefreshTokenRequest>& json_record(j::For<RefreshTokenRequest>);
const j::Record<VerifyCodeResponse>& json_record(j::For<VerifyCodeResponse>);
const j::Record<UserRoleResponse>& json_record(j::For<UserRoleResponse>);
const j::Record<RefreshTokenResponse>& json_record(j::For<RefreshTokenResponse>);

using client::ApiClient;
using client::ApiResult;

// POST /send-code. The 2xx answer must be JSON of any shape; it is dropped.
// The login command reads status 429 as "asked again too soon".
asio::awaitable<ApiResult<void>> send_code(ApiClient client, std::string phone_number);
// POST /verify-code with region "CN" and platform "cli". Status 402: wrong code.
asio::awaitable<ApiResult<VerifyCodeResponse>> verify_code(ApiClient client, std::string phone_number,
                                                           std::string verification_code);
// POST /change-username; the JSON answer is dropped. Status 402: name taken.
asio::awaitable<ApiResult<void>> change_username(ApiClient client, std::string token,
                                                 std::string new_username);
// POST /get-user-role.
asio::awaitable<ApiResult<UserRoleResponse>> get_user_role(ApiClient client, std::string phone_number,
                                                           std::string token);
// POST /refresh-token.
asio::awaitable<ApiResult<RefreshTokenResponse>> refresh_token(ApiClient client, std::string token);

}  // namespace zv::api::endpoints::auth
