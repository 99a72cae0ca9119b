#pragma once
// `developer api-server`: show the cloud environments and choose the one every command uses
// (the setting `api.server`).

#include <optional>
#include <string>
#include <string_view>

#include <zv/api/environment.hpp>
#include <zv/cli/grammar/developer.hpp>

namespace zv::cli::config {
struct Config;
}

namespace zv::cli::commands::developer {

// The environment selected by the setting `api.server`. A stored text that names no
// environment selects ChinaProd and is returned as `invalid`.
struct CurrentEnvironment {
  zv::api::environment::ApiEnvironment env = zv::api::environment::default_environment;
  std::optional<std::string> invalid;
};
CurrentEnvironment current_environment(const zv::cli::config::Config& config);

// The API base URL shown for an environment: the one in force (an override included), or
// the built-in one when the override cannot be used.
std::string shown_base_url(zv::api::environment::ApiEnvironment env);

// Each returns the exit status.
int set_api_server(std::string_view server);  // 0, or 1 for a name that is no environment
int list_api_servers();                       // always 0
int show_api_server();                        // always 0
int run_developer(const DeveloperArgs& args);

}  // namespace zv::cli::commands::developer
