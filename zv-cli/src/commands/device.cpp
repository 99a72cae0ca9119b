#include <zv/cli/commands/device.hpp>

#include <nlohmann/json.hpp>

#include <zv/cli/commands/rbac.hpp>
#include <zv/cli/config/store.hpp>
#include <zv/cli/output.hpp>

namespace zv::cli::commands::device {

void print_unknown_command() {
  constexpr const char* text = "Unknown command. Run: zentravoke --help";
  if (zv::cli::output::json_mode()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["error"] = "unknown_command";
    obj["message"] = text;
    obj["ok"] = false;
    zv::cli::output::print_json_value(obj);
  } else {
    zv::cli::output::print_error(text);
  }
}

asio::awaitable<int> run_device_gate(std::vector<std::string> words, bool prescan_json) {
  zv::cli::output::set_json_mode(prescan_json);
  // A refused user must not learn that the word exists: the same answer as an unknown word.
  auto store = zv::cli::config::ConfigStore::load();
  const auto lookup = co_await zv::cli::commands::rbac::lookup_role(store);
  if (lookup.role.kind != zv::cli::commands::rbac::RoleKind::Admin) {
    print_unknown_command();
    co_return 2;
  }
  // The registration command itself is not part of this build yet.
  std::string path = "device";
  if (!words.empty() && !words[0].starts_with('-')) path += " " + words[0];
  zv::cli::output::write_line_stderr("zentravoke: '" + path + "' is not available in this build");
  co_return 1;
}

}  // namespace zv::cli::commands::device
