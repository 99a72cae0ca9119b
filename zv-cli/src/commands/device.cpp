#include <zv/cli/commands/device.hpp>

#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/commands/rbac.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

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

void print_error_result(std::string_view code, std::string_view message, std::optional<std::string_view> role) {
  if (zv::cli::output::json_mode()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["error"] = std::string(code);
    obj["message"] = std::string(message);
    obj["ok"] = false;
    obj["role"] = role ? nlohmann::json(std::string(*role)) : nlohmann::json(nullptr);
    zv::cli::output::print_json_value(obj);
  } else {
    zv::cli::output::print_error(message);
  }
}

void api_error_code(const zv::api::client::ApiError& error) {
  using Kind = zv::api::client::ApiError::Kind;
  switch (error.kind) {
    case Kind::Timeout:
      print_error_result("timeout", "Request timed out. Please check your network connection.", std::nullopt);
      return;
    case Kind::Network:
      print_error_result("network_error", "Network error: " + error.message, std::nullopt);
      return;
    case Kind::Status:
      break;
  }
  switch (error.status_code) {
    case 400:
      print_error_result("bad_request", "Invalid request: " + error.message, std::nullopt);
      return;
    case 401:
      print_error_result("session_expired", "Session expired. Please login again with 'zentravoke login'.",
                         std::nullopt);
      return;
    case 403:
      print_error_result("forbidden", "Device registration forbidden: " + error.message, std::nullopt);
      return;
    default:
      print_error_result("api_error",
                         "API error (" + std::to_string(error.status_code) + "): " + error.message, std::nullopt);
      return;
  }
}

std::expected<std::string, std::string> normalize_device_id(std::string_view text) {
  std::string id = zv::core::to_ascii_lowercase(zv::core::trim(text));
  bool hex = id.size() == 16;
  for (char c : id) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!hex) return std::unexpected(std::string("Device ID must be exactly 16 hexadecimal characters."));
  return id;
}

void print_register_result(std::string_view device_id,
                           const zv::api::endpoints::factory::RegisterDeviceResponse& response) {
  if (zv::cli::output::json_mode()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["device_id"] = std::string(device_id);
    obj["message"] = response.message;
    obj["ok"] = true;
    obj["registered"] = response.registered;
    zv::cli::output::print_json_value(obj);
    return;
  }
  if (response.registered) {
    zv::cli::output::print_green("Registered device " + std::string(device_id) + ".");
  } else {
    zv::cli::output::print_cyan("Device " + std::string(device_id) + " already exists.");
  }
}

asio::awaitable<bool> admit(zv::cli::app::Context& ctx) {
  // A refused user must not learn that the word exists: the same answer as an unknown word.
  const auto lookup = co_await zv::cli::commands::rbac::lookup_role(ctx.config());
  if (lookup.role.kind != zv::cli::commands::rbac::RoleKind::Admin) {
    print_unknown_command();
    co_return false;
  }
  co_return true;
}

}  // namespace zv::cli::commands::device
