// Built only once the command library links the cloud client.
#include <zv/cli/commands/developer.hpp>
#include <zv/cli/app/context.hpp>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include <zv/cli/app/config/config.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::developer {

namespace env_ns = zv::api::environment;
using env_ns::ApiEnvironment;
namespace out = zv::cli::output;

std::string shown_base_url(ApiEnvironment env) {
  if (auto url = env_ns::api_url_in_force(env)) return env_ns::url_for_display(*url);
  return std::string(env_ns::api_base_url(env));
}

namespace {

std::string invalid_line(const std::string& invalid, ApiEnvironment env) {
  return "Ignoring invalid api.server value: " + invalid + "; using " + std::string(env_ns::name(env));
}

nlohmann::json invalid_value(const CurrentEnvironment& cur) {
  return cur.invalid ? nlohmann::json(*cur.invalid) : nlohmann::json(nullptr);
}

}  // namespace

int set_api_server(std::string_view server) {
  auto env = env_ns::parse(server);
  if (!env) {
    out::print_error("unknown API server: " + std::string(server));
    out::print_dim("Valid values: china-test, china-prod, global");
    return 1;
  }
  auto config = zv::cli::config::Config::load_for_update();
  // A failed save has printed its reason; nothing was changed.
  if (!config.set_setting("api.server", env_ns::name(*env))) return 1;
  std::string url = shown_base_url(*env);
  if (out::json_mode()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["base_url"] = url;
    obj["key"] = std::string(env_ns::name(*env));
    obj["label"] = std::string(env_ns::label(*env));
    out::print_json_value(obj);
  } else {
    out::print_green("API server set to " + std::string(env_ns::name(*env)) + " (" + url + ")");
    out::print_dim("Run zentravoke login if this environment uses a different account token.");
  }
  return 0;
}

int list_api_servers() {
  auto cur = current_environment(zv::cli::config::Config::load());
  if (out::json_mode()) {
    nlohmann::json servers = nlohmann::json::array();
    for (auto env : env_ns::all_environments) {
      nlohmann::json item = nlohmann::json::object();
      item["base_url"] = shown_base_url(env);
      item["current"] = env == cur.env;
      item["key"] = std::string(env_ns::name(env));
      item["label"] = std::string(env_ns::label(env));
      servers.push_back(std::move(item));
    }
    nlohmann::json obj = nlohmann::json::object();
    obj["current"] = std::string(env_ns::name(cur.env));
    obj["invalid_config"] = invalid_value(cur);
    obj["servers"] = std::move(servers);
    out::print_json_value(obj);
    return 0;
  }
  std::vector<out::Row> rows;
  for (auto env : env_ns::all_environments) {
    rows.push_back({env == cur.env ? "*" : " ", std::string(env_ns::name(env)),
                    std::string(env_ns::label(env)), shown_base_url(env)});
  }
  out::print_table({"Current", "Profile", "Name", "Base URL"}, rows);
  if (cur.invalid) out::print_yellow(invalid_line(*cur.invalid, cur.env));
  return 0;
}

int show_api_server() {
  auto cur = current_environment(zv::cli::config::Config::load());
  std::string name(env_ns::name(cur.env));
  std::string label(env_ns::label(cur.env));
  std::string url = shown_base_url(cur.env);
  if (out::json_mode()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["base_url"] = url;
    obj["invalid_config"] = invalid_value(cur);
    obj["key"] = name;
    obj["label"] = label;
    out::print_json_value(obj);
    return 0;
  }
  out::print_cyan("Current API server:");
  out::print_dim("  profile:  " + name);
  out::print_dim("  name:     " + label);
  out::print_dim("  base URL: " + url);
  if (cur.invalid) out::print_yellow(invalid_line(*cur.invalid, cur.env));
  return 0;
}

int run_developer(const DeveloperArgs& args) {
  const auto& api = std::get<ApiServer>(args.command);
  return std::visit(
      [](const auto& sub) -> int {
        using T = std::decay_t<decltype(sub)>;
        if constexpr (std::is_same_v<T, List>) {
          return list_api_servers();
        } else if constexpr (std::is_same_v<T, Current>) {
          return show_api_server();
        } else {
          return set_api_server(sub.server);
        }
      },
      api.command);
}

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context&) {
  auto args = parse_developer_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  co_return run_developer(*args);
}

}  // namespace zv::cli::commands::developer
