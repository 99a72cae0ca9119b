#include <zv/cli/commands/device.hpp>

#include <nlohmann/json.hpp>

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

int run_device_gate(const std::vector<std::string>& /*words*/, bool prescan_json) {
  zv::cli::output::set_json_mode(prescan_json);
  // Only an Admin passes. The account's role comes from the cloud, and this build has no
  // cloud client yet, so no role can be confirmed and every user is refused the same way.
  print_unknown_command();
  return 2;
}

}  // namespace zv::cli::commands::device
