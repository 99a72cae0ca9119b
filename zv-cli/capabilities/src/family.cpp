#include <zv/cli/capabilities/family.hpp>
#include <zv/cli/app/context.hpp>

#include <string>

#include <nlohmann/json.hpp>

#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::capabilities {

namespace out = zv::cli::app::output;
using app::rbac::RoleKind;

std::vector<std::string_view> hidden_commands_for_role(const app::rbac::Role& role) {
  switch (role.kind) {
    case RoleKind::Admin:
      return {"oa", "developer", "perception", "daemon", "sim", "mock", "hid", "monitor", "plugin",
              "device register"};
    case RoleKind::Developer:
      return {"oa", "developer", "perception", "daemon", "sim", "mock", "hid", "monitor", "plugin"};
    case RoleKind::Moderator:
      return {"oa"};
    case RoleKind::Factory:
    case RoleKind::Tester:
    case RoleKind::Guest:
    case RoleKind::Expired:
    case RoleKind::Other:
      return {};
  }
  return {};
}

int print_capabilities(const app::rbac::RoleLookup& lookup, const out::Sink& sink) {
  auto hidden = hidden_commands_for_role(lookup.role);
  if (sink.json()) {
    nlohmann::json obj = nlohmann::json::object();
    nlohmann::json hidden_list = nlohmann::json::array();
    for (auto h : hidden) hidden_list.push_back(std::string(h));
    nlohmann::json public_list = nlohmann::json::array();
    for (auto p : PUBLIC_COMMANDS) public_list.push_back(std::string(p));
    obj["hidden_commands"] = std::move(hidden_list);
    obj["logged_in"] = lookup.logged_in;
    obj["phone"] = lookup.phone.empty() ? nlohmann::json(nullptr) : nlohmann::json(lookup.phone);
    obj["public_commands"] = std::move(public_list);
    obj["role"] = app::rbac::display_name(lookup.role);
    obj["role_lookup_error"] =
        lookup.role_lookup_error ? nlohmann::json(*lookup.role_lookup_error) : nlohmann::json(nullptr);
    out::print_json_value(obj);
    return 0;
  }
  sink.print_cyan("Public commands:");
  for (auto p : PUBLIC_COMMANDS) sink.print_dim("  " + std::string(p));
  if (lookup.logged_in) {
    sink.print_cyan("Role: " + app::rbac::display_name(lookup.role));
  } else {
    sink.print_yellow(app::config::not_logged_in_message);
  }
  if (lookup.role_lookup_error) {
    sink.print_yellow("Could not refresh role capabilities (" + *lookup.role_lookup_error + ").");
  }
  if (!hidden.empty()) {
    sink.print_cyan("Authorized hidden commands:");
    for (auto h : hidden) sink.print_dim("  " + std::string(h));
  }
  return 0;
}

asio::awaitable<int> run_capabilities(zv::cli::app::config::ConfigStore& store, const out::Sink& sink) {
  auto lookup = co_await app::rbac::lookup_role(store);
  // Which commands the account may use is not known while the keyring keeps its login locked.
  if (lookup.login_held) co_return out::fail(*lookup.login_held);
  co_return print_capabilities(lookup, sink);
}

asio::awaitable<int> run_family(const zv::args::ArgMatches&, zv::cli::app::Context& ctx) {
  co_return co_await run_capabilities(ctx.config(), ctx.out());
}

}  // namespace zv::cli::commands::capabilities
