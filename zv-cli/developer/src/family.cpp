// Built only once the command library links the cloud client.
#include <zv/cli/developer/family.hpp>

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include <zv/api/api_server_profiles.hpp>

#include <zv/cli/app/config/config.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/developer/grammar.hpp>

namespace zv::cli::commands::developer {

namespace env_ns = zv::api::environment;
using env_ns::ApiEnvironment;
namespace out = zv::cli::app::output;

std::string shown_base_url(ApiEnvironment env) {
  if (auto url = env_ns::api_url_in_force(env)) return env_ns::url_for_display(*url);
  return std::string(env_ns::api_base_url(env));
}

namespace {

std::string invalid_line(const std::string& invalid, ApiEnvironment env) {
  return "Ignoring invalid api.server value: " + invalid + "; using " + std::string(env_ns::name(env));
}

}  // namespace

int set_api_server(const zv::cli::app::Context& ctx, std::string_view server) {
  auto env = env_ns::parse(server);
  if (!env) {
    out::print_error("unknown API server: " + std::string(server));
    ctx.out().print_dim("Valid values: china-test, china-prod, global");
    return 1;
  }
  auto config = zv::cli::app::config::Config::load();
  // A failed save has printed its reason; nothing was changed.
  if (!config.set_setting("api.server", env_ns::name(*env))) return 1;
  std::string url = shown_base_url(*env);
  if (ctx.json()) {
    out::print_json_value(env_ns::server_profile_value(*env, url));
  } else {
    ctx.out().print_green("API server set to " + std::string(env_ns::name(*env)) + " (" + url + ")");
    ctx.out().print_dim("Run zentravoke login if this environment uses a different account token.");
  }
  return 0;
}

int list_api_servers(const zv::cli::app::Context& ctx) {
  auto cur = current_environment(zv::cli::app::config::Config::load());
  if (ctx.json()) {
    std::array<std::string, 3> urls;
    for (auto env : env_ns::all_environments) urls[static_cast<std::size_t>(env)] = shown_base_url(env);
    out::print_json_value(env_ns::api_server_list_value(cur, urls));
    return 0;
  }
  std::vector<out::Row> rows;
  for (auto env : env_ns::all_environments) {
    rows.push_back({env == cur.env ? "*" : " ", std::string(env_ns::name(env)),
                    std::string(env_ns::label(env)), shown_base_url(env)});
  }
  ctx.out().print_table({"Current", "Profile", "Name", "Base URL"}, rows);
  if (cur.invalid_text) ctx.out().print_yellow(invalid_line(*cur.invalid_text, cur.env));
  return 0;
}

int show_api_server(const zv::cli::app::Context& ctx) {
  auto cur = current_environment(zv::cli::app::config::Config::load());
  std::string name(env_ns::name(cur.env));
  std::string label(env_ns::label(cur.env));
  std::string url = shown_base_url(cur.env);
  if (ctx.json()) {
    out::print_json_value(env_ns::api_server_show_value(cur, url));
    return 0;
  }
  ctx.out().print_cyan("Current API server:");
  ctx.out().print_dim("  profile:  " + name);
  ctx.out().print_dim("  name:     " + label);
  ctx.out().print_dim("  base URL: " + url);
  if (cur.invalid_text) ctx.out().print_yellow(invalid_line(*cur.invalid_text, cur.env));
  return 0;
}

namespace {

int use_api_server(const Use& use, const zv::cli::app::Context& ctx) { return set_api_server(ctx, use.server); }

zv::cli::app::Subcommands api_server_subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list", .about = "List available API server profiles", .run = run_with<list_api_servers>},
      {.word = "current", .about = "Show the currently selected API server", .run = run_with<show_api_server>},
      {.word = "use",
       .about = "Switch the active API server profile",
       .grammar = use_arguments,
       .read = check_with<read_use>,
       .run = run_with<read_use, use_api_server>},
  };
  return rows;
}

}  // namespace

zv::cli::app::Subcommands subcommands() {
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "api-server",
       .about = "Switch CLI API requests between built-in server profiles",
       .below = api_server_subcommands},
  };
  return rows;
}

}  // namespace zv::cli::commands::developer
