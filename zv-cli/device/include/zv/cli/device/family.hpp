#pragma once
// The gate of the hidden `device` command: only an Admin account passes; everyone else sees
// what an unknown command word produces.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/factory.hpp>

namespace zv::cli::app {
class Context;
}
namespace zv::cli::app::output {
class Sink;
}
namespace zv::cli::app::config {
class ConfigStore;
}

namespace zv::cli::commands::device {

// Each printer writes in the JSON mode of `sink`, the command's output.

// "Unknown command. Run: zentravoke --help": a JSON object on stdout in JSON mode, else a red
// line on stderr.
void print_unknown_command(const zv::cli::app::output::Sink& sink);

// A failure of `device register`: in JSON mode the object {"error", "message", "ok": false,
// "role"} on stdout; otherwise the message alone, red, on stderr.
void print_error_result(const zv::cli::app::output::Sink& sink, std::string_view code, std::string_view message,
                        std::optional<std::string_view> role);

// A cloud failure of `device register`, with its code: "timeout", "network_error",
// "bad_request" (400), "session_expired" (401), "forbidden" (403) or "api_error".
void api_error_code(const zv::cli::app::output::Sink& sink, const zv::api::client::ApiError& error);

// Trimmed, ASCII-lower-cased, and exactly 16 hex digits; otherwise
// "Device ID must be exactly 16 hexadecimal characters.".
std::expected<std::string, std::string> normalize_device_id(std::string_view text);

// JSON mode: {"device_id", "message", "ok": true, "registered"}; text: a green line for a new
// registration, a cyan one for a device registered before.
void print_register_result(const zv::cli::app::output::Sink& sink, std::string_view device_id,
                           const zv::api::endpoints::factory::RegisterDeviceResponse& response);

// The role of the login, trimmed and ASCII lower-cased, or the failed request.
asio::awaitable<zv::api::client::ApiResult<std::string>> fetch_role(zv::api::client::ApiClient client,
                                                                   std::string phone, std::string token);

// `device register <DEVICE_ID>` for an administrator: the id checked first, then the login,
// the role (one refresh of an expired token) and the factory's registration. 0 after an
// answer, 1 after a failure.
asio::awaitable<int> register_device(std::string device_id_text, zv::cli::app::config::ConfigStore& store);

// The words after `device`, parsed by hand: help texts (0), a registration, or the
// unknown-command output (2).
asio::awaitable<int> run(std::vector<std::string> words, zv::cli::app::Context& ctx);

// The gate of the `device` family: nothing for an Admin account; everyone else gets the answer
// to an unknown command word (2), except a user whose keyring keeps the login locked, who is
// told so (1): the role cannot be known until it is unlocked.
asio::awaitable<std::optional<int>> admit(zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::device
