#include <zv/cli/app/cloud_errors.hpp>

#include <string>

#include <zv/api/environment.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::app::cloud_errors {

using zv::api::client::ApiError;
namespace env_ns = zv::api::environment;

CurrentEnvironment current_environment(const zv::cli::app::config::Config& config) {
  return env_ns::current_environment(config.get_setting("api.server"));
}

std::string exit_message(const ApiError& error) {
  switch (error.kind) {
    case ApiError::Kind::Timeout:
      return "Request timed out. Please check your network connection.";
    case ApiError::Kind::Status:
      if (error.status_code == 401) return "Session expired. Please login again with 'zentravoke login'.";
      if (error.status_code == 404) return "Resource not found.";
      return "API error (" + std::to_string(error.status_code) + "): " + error.message;
    case ApiError::Kind::Network:
      return "Network error: " + error.message;
  }
  return "Network error: " + error.message;
}

int report_api_error(const ApiError& error) {
  zv::cli::app::output::print_error(exit_message(error));
  return 1;
}

std::optional<zv::api::client::ApiClient> api_client_for_current(const zv::cli::app::config::Config& config) {
  auto env = current_environment(config).env;
  auto url = zv::api::environment::api_url_in_force(env);
  if (!url) {
    zv::cli::app::output::print_error(zv::api::environment::message(url.error()));
    return std::nullopt;
  }
  return zv::api::client::ApiClient(std::move(*url));
}

std::optional<std::string> require_login_token(const zv::cli::app::config::ConfigStore& store) {
  auto token = store.token();
  if (!token || token->empty()) {
    zv::cli::app::output::print_error(store.missing_login().message);
    return std::nullopt;
  }
  return token;
}

}  // namespace zv::cli::app::cloud_errors
