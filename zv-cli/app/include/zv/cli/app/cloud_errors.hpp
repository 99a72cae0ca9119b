#pragma once
// What the cloud commands share: the client for the environment in force, the login guard,
// and the one-line message and exit status of a failed cloud request.

#include <optional>
#include <string>

#include <zv/api/client.hpp>
#include <zv/api/environment.hpp>

namespace zv::cli::app::config {
class ConfigStore;
struct Config;
}  // namespace zv::cli::app::config

namespace zv::cli::app::cloud_errors {

// The environment selected by the setting `api.server` (zv::api::environment::current_environment
// of the stored text).
using zv::api::environment::CurrentEnvironment;
CurrentEnvironment current_environment(const zv::cli::app::config::Config& config);

// The line a cloud command prints for a failed request: its own words for a time-out, 401
// and 404, otherwise the error's display text.
std::string exit_message(const zv::api::client::ApiError& error);

// Prints exit_message() in red on stderr (JSON mode too) and returns the exit status 1.
int report_api_error(const zv::api::client::ApiError& error);

// The API client of the environment selected in `config` (10-second time-out), or nothing
// after a red line on stderr when the base URL in force cannot be used.
std::optional<zv::api::client::ApiClient> api_client_for_current(const zv::cli::app::config::Config& config);

// The saved login token, or nothing after a red line: "Not logged in. Run: zentravoke login", or,
// when the keyring that holds the token is locked, that it is and what to do.
std::optional<std::string> require_login_token(const zv::cli::app::config::ConfigStore& store);

}  // namespace zv::cli::app::cloud_errors
