#pragma once
// The factory service's registration of adapters. Its client is made with the
// factory base URL of the chosen environment, not the API one.

#include <string>

#include <asio/awaitable.hpp>

#include <zv/api/client.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::factory {

struct RegisterDeviceRequest {
  std::string phoneNumber;
  std::string token;
  std::string deviceID;  // 16 lower-case hex characters, checked by the caller
};

struct RegisterDeviceResponse {
  std::string message;
  bool registered = false;  // false: the id was registered already
  bool operator==(const RegisterDeviceResponse&) const = default;
};

namespace j = zv::core::json;
const j::Record<RegisterDeviceRequest>& json_record(j::For<RegisterDeviceRequest>);
const j::Record<RegisterDeviceResponse>& json_record(j::For<RegisterDeviceResponse>);

// POST /register-device. Status 401 means the token expired: the caller
// refreshes it through the API client and tries again.
asio::awaitable<client::ApiResult<RegisterDeviceResponse>> register_device(client::ApiClient client,
                                                                           std::string phone_number,
                                                                           std::string token,
                                                                           std::string device_id);

}  // namespace zv::api::endpoints::factory
