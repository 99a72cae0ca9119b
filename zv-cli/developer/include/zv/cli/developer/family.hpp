#pragma once
// `developer api-server`: show the cloud environments and choose the one every command uses
// (the setting `api.server`).

#include <optional>
#include <string>
#include <string_view>

#include <zv/api/environment.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/rows.hpp>

namespace zv::cli::app::config {
struct Config;
}
namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::developer {

using app::cloud_errors::current_environment;
using app::cloud_errors::CurrentEnvironment;

// The API base URL shown for an environment: the one in force (an override included), or
// the built-in one when the override cannot be used.
std::string shown_base_url(zv::api::environment::ApiEnvironment env);

// Each returns the exit status.
int set_api_server(const zv::cli::app::Context& ctx,
                   std::string_view server);             // 0, or 1 for a name that is no environment
int list_api_servers(const zv::cli::app::Context& ctx);  // always 0
int show_api_server(const zv::cli::app::Context& ctx);   // always 0

// The rows of the family (see zv/cli/app/rows.hpp): `api-server` and the three words below it.
zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::developer
