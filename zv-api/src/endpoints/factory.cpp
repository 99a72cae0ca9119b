#include <zv/api/endpoints/factory.hpp>

namespace zv::api::endpoints::factory {

namespace c = zv::api::client;

const j::Record<RegisterDeviceRequest>& json_record(j::For<RegisterDeviceRequest>) {
  using R = RegisterDeviceRequest;
  static const j::Record<R> r{"RegisterDeviceRequest",
                              {j::required("phoneNumber", &R::phoneNumber), j::required("token", &R::token),
                               j::required("deviceID", &R::deviceID)}};
  return r;
}
const j::Record<RegisterDeviceResponse>& json_record(j::For<RegisterDeviceResponse>) {
  using R = RegisterDeviceResponse;
  static const j::Record<R> r{"RegisterDeviceResponse",
                              {j::required("message", &R::message), j::required("registered", &R::registered)}};
  return r;
}

asio::awaitable<client::ApiResult<RegisterDeviceResponse>> register_device(client::ApiClient client,
                                                                           std::string phone_number,
                                                                           std::string token,
                                                                           std::string device_id) {
  std::string path = "/register-device";
  std::string payload = c::json_body(RegisterDeviceRequest{std::move(phone_number), std::move(token), std::move(device_id)});
  co_return co_await client.post_json_value<RegisterDeviceResponse>(std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::factory
