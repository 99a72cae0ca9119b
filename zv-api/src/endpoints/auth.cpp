#include <zv/api/endpoints/auth.hpp>

#include <nlohmann/json.hpp>

namespace zv::api::endpoints::auth {

namespace c = zv::api::client;

const j::Record<SendCodeRequest>& json_record(j::For<SendCodeRequest>) {
  static const j::Record<SendCodeRequest> r{"SendCodeRequest",
                                            {j::required("phoneNumber", &SendCodeRequest::phoneNumber)}};
  return r;
}
const j::Record<VerifyCodeRequest>& json_record(j::For<VerifyCodeRequest>) {
  using R = VerifyCodeRequest;
  static const j::Record<R> r{"VerifyCodeRequest",
                              {j::required("phoneNumber", &R::phoneNumber),
                               j::required("verificationCode", &R::verificationCode),
                               j::required("region", &R::region), j::required("platform", &R::platform)}};
  return r;
}
const j::Record<ChangeUsernameRequest>& json_record(j::For<ChangeUsernameRequest>) {
  using R = ChangeUsernameRequest;
  static const j::Record<R> r{"ChangeUsernameRequest",
                              {j::required("token", &R::token), j::required("newUsername", &R::newUsername)}};
  return r;
}
const j::Record<GetUserRoleRequest>& json_record(j::For<GetUserRoleRequest>) {
  using R = GetUserRoleRequest;
  static const j::Record<R> r{"GetUserRoleRequest",
                              {j::required("phoneNumber", &R::phoneNumber), j::required("token", &R::token)}};
  return r;
}
const j::Record<RefreshTokenRequest>& json_record(j::For<RefreshTokenRequest>) {
  static const j::Record<RefreshTokenRequest> r{"RefreshTokenRequest",
                                                {j::required("token", &RefreshTokenRequest::token)}};
  return r;
}
const j::Record<VerifyCodeResponse>& json_record(j::For<VerifyCodeResponse>) {
  using R = VerifyCodeResponse;
  static const j::Record<R> r{"VerifyCodeResponse",
                              {j::required("token", &R::token), j::required("username", &R::username),
                               j::optional("message", &R::message)}};
  return r;
}
const j::Record<UserRoleResponse>& json_record(j::For<UserRoleResponse>) {
  static const j::Record<UserRoleResponse> r{"UserRoleResponse",
                                             {j::required("role", &UserRoleResponse::role)}};
  return r;
}
const j::Record<RefreshTokenResponse>& json_record(j::For<RefreshTokenResponse>) {
  static const j::Record<RefreshTokenResponse> r{"RefreshTokenResponse",
                                                 {j::required("token", &RefreshTokenResponse::token)}};
  return r;
}

namespace {

// Reads the 2xx answer as any JSON value and drops it: an answer that is not
// JSON still fails with the decode error.
asio::awaitable<ApiResult<void>> post_and_drop(ApiClient client, std::string path, std::string body) {
  auto v = co_await client.post_json_value<nlohmann::json>(std::move(path), std::move(body));
  if (!v) co_return std::unexpected(std::move(v.error()));
  co_return ApiResult<void>{};
}

}  // namespace

asio::awaitable<ApiResult<void>> send_code(ApiClient client, std::string phone_number) {
  std::string path = "/send-code";
  std::string payload = c::json_body(SendCodeRequest{std::move(phone_number)});
  co_return co_await post_and_drop(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<VerifyCodeResponse>> verify_code(ApiClient client, std::string phone_number,
                                                           std::string verification_code) {
  std::string path = "/verify-code";
  std::string payload = c::json_body(VerifyCodeRequest{std::move(phone_number), std::move(verification_code), "CN", "cli"});
  co_return co_await client.post_json_value<VerifyCodeResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<void>> change_username(ApiClient client, std::string token,
                                                 std::string new_username) {
  std::string path = "/change-username";
  std::string payload = c::json_body(ChangeUsernameRequest{std::move(token), std::move(new_username)});
  co_return co_await post_and_drop(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<UserRoleResponse>> get_user_role(ApiClient client, std::string phone_number,
                                                           std::string token) {
  std::string path = "/get-user-role";
  std::string payload = c::json_body(GetUserRoleRequest{std::move(phone_number), std::move(token)});
  co_return co_await client.post_json_value<UserRoleResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<RefreshTokenResponse>> refresh_token(ApiClient client, std::string token) {
  std::string path = "/refresh-token";
  std::string payload = c::json_body(RefreshTokenRequest{std::move(token)});
  co_return co_await client.post_json_value<RefreshTokenResponse>(std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::auth
