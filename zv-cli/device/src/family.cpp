#include <zv/cli/device/family.hpp>

#include <nlohmann/json.hpp>

#include <zv/api/endpoints/auth.hpp>
#include <zv/api/environment.hpp>
#include <zv/api/role_lookup.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/rbac.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::device {

void print_unknown_command(const zv::cli::app::output::Sink& sink) {
  constexpr const char* text = "Unknown command. Run: zentravoke --help";
  if (sink.json()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["error"] = "unknown_command";
    obj["message"] = text;
    obj["ok"] = false;
    zv::cli::app::output::print_json_value(obj);
  } else {
    zv::cli::app::output::print_error(text);
  }
}

void print_error_result(const zv::cli::app::output::Sink& sink, std::string_view code, std::string_view message,
                        std::optional<std::string_view> role) {
  if (sink.json()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["error"] = std::string(code);
    obj["message"] = std::string(message);
    obj["ok"] = false;
    obj["role"] = role ? nlohmann::json(std::string(*role)) : nlohmann::json(nullptr);
    zv::cli::app::output::print_json_value(obj);
  } else {
    zv::cli::app::output::print_error(message);
  }
}

void api_error_code(const zv::cli::app::output::Sink& sink, const zv::api::client::ApiError& error) {
  using Kind = zv::api::client::ApiError::Kind;
  switch (error.kind) {
    case Kind::Timeout:
      print_error_result(sink, "timeout", "Request timed out. Please check your network connection.", std::nullopt);
      return;
    case Kind::Network:
      print_error_result(sink, "network_error", "Network error: " + error.message, std::nullopt);
      return;
    case Kind::Status:
      break;
  }
  switch (error.status_code) {
    case 400:
      print_error_result(sink, "bad_request", "Invalid request: " + error.message, std::nullopt);
      return;
    case 401:
      print_error_result(sink, "session_expired", "Session expired. Please login again with 'zentravoke login'.",
                         std::nullopt);
      return;
    case 403:
      print_error_result(sink, "forbidden", "Device registration forbidden: " + error.message, std::nullopt);
      return;
    default:
      print_error_result(sink, "api_error", "API error (" + std::to_string(error.status_code) + "): " + error.message,
                         std::nullopt);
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

void print_register_result(const zv::cli::app::output::Sink& sink, std::string_view device_id,
                           const zv::api::endpoints::factory::RegisterDeviceResponse& response) {
  if (sink.json()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["device_id"] = std::string(device_id);
    obj["message"] = response.message;
    obj["ok"] = true;
    obj["registered"] = response.registered;
    zv::cli::app::output::print_json_value(obj);
    return;
  }
  if (response.registered) {
    sink.print_green("Registered device " + std::string(device_id) + ".");
  } else {
    sink.print_cyan("Device " + std::string(device_id) + " already exists.");
  }
}

namespace {

constexpr const char* device_help =
    "Register Zentravoke devices\n"
    "\n"
    "Usage: zentravoke device <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  register  Register a Ondrel device ID\n"
    "  help      Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help";

constexpr const char* register_help =
    "Register a Ondrel device ID\n"
    "\n"
    "Usage: zentravoke device register <DEVICE_ID>\n"
    "\n"
    "Arguments:\n"
    "  <DEVICE_ID>  16 hexadecimal characters\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print help";

bool is_help(const std::string& word) { return word == "-h" || word == "--help"; }

// A client of one of the two services of the environment in force; a base URL that cannot
// be used is reported like a transport failure, before anything is sent.
std::optional<zv::api::client::ApiClient> client_for(const zv::cli::app::output::Sink& sink,
                                                     const zv::cli::app::config::Config& config, bool factory) {
  const auto env = zv::cli::app::cloud_errors::current_environment(config).env;
  auto url = factory ? zv::api::environment::factory_url_in_force(env) : zv::api::environment::api_url_in_force(env);
  if (!url) {
    print_error_result(sink, "network_error", "Network error: " + zv::api::environment::message(url.error()),
                       std::nullopt);
    return std::nullopt;
  }
  return zv::api::client::ApiClient(std::move(*url));
}

}  // namespace

asio::awaitable<zv::api::client::ApiResult<std::string>> fetch_role(zv::api::client::ApiClient client,
                                                                   std::string phone, std::string token) {
  auto answer = co_await zv::api::endpoints::auth::get_user_role(std::move(client), std::move(phone), std::move(token));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return zv::api::role_lookup::normalize_role(answer->role);
}

asio::awaitable<int> register_device(std::string device_id_text, zv::cli::app::config::ConfigStore& store,
                                     const zv::cli::app::output::Sink& sink) {
  auto id = normalize_device_id(device_id_text);
  if (!id) {
    print_error_result(sink, "invalid_device_id", id.error(), std::nullopt);
    co_return 1;
  }
  auto token = store.token();
  if (!token || token->empty()) {
    const auto missing = store.missing_login();
    print_error_result(sink, missing.code(), missing.message, std::nullopt);
    co_return 1;
  }
  const std::string phone = store.config.auth.phoneNumber;
  if (phone.empty()) {
    print_error_result(sink, "missing_phone", "Missing phone number for current token. Run: zentravoke login",
                       std::nullopt);
    co_return 1;
  }
  auto api = client_for(sink, store.config, false);
  if (!api) co_return 1;
  auto role = co_await fetch_role(*api, phone, *token);
  if (!role) {
    api_error_code(sink, role.error());
    co_return 1;
  }
  if (*role == "expired") {
    auto refreshed = co_await zv::api::endpoints::auth::refresh_token(*api, *token);
    if (!refreshed) {
      api_error_code(sink, refreshed.error());
      co_return 1;
    }
    (void)store.set_token(refreshed->token);
    *token = refreshed->token;
    role = co_await fetch_role(*api, phone, *token);
    if (!role) {
      api_error_code(sink, role.error());
      co_return 1;
    }
  }
  if (*role != "admin") {
    print_error_result(sink, "admin_required", "Device registration requires admin role (current role: " + *role + ").",
                       *role);
    co_return 1;
  }
  auto factory = client_for(sink, store.config, true);
  if (!factory) co_return 1;
  auto answer = co_await zv::api::endpoints::factory::register_device(*factory, phone, *token, *id);
  if (!answer) {
    api_error_code(sink, answer.error());
    co_return 1;
  }
  print_register_result(sink, *id, *answer);
  co_return 0;
}

asio::awaitable<int> run(std::vector<std::string> words, zv::cli::app::Context& ctx) {
  if (words.empty() || (words.size() == 1 && is_help(words[0]))) {
    zv::cli::app::output::write_line_stdout(device_help);
    co_return 0;
  }
  if (words.size() == 2 && words[0] == "register") {
    if (is_help(words[1])) {
      zv::cli::app::output::write_line_stdout(register_help);
      co_return 0;
    }
    co_return co_await register_device(words[1], ctx.config(), ctx.out());
  }
  print_unknown_command(ctx.out());
  co_return 2;
}

asio::awaitable<std::optional<int>> admit(zv::cli::app::Context& ctx) {
  // A refused user must not learn that the word exists: the same answer as an unknown word.
  const auto lookup = co_await zv::cli::app::rbac::lookup_role(ctx.config());
  if (lookup.login_held) {
    print_error_result(ctx.out(), lookup.login_held_code, *lookup.login_held, std::nullopt);
    co_return 1;
  }
  if (lookup.role.kind != zv::cli::app::rbac::RoleKind::Admin) {
    print_unknown_command(ctx.out());
    co_return 2;
  }
  co_return std::nullopt;
}

}  // namespace zv::cli::commands::device
