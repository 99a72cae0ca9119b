#pragma once
// The cloud's three deployments, their base URLs, and the two environment
// variables that point the program at another server (a local one in tests).

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zv::api::environment {

// Listed in this order everywhere; the order indexes the base-URL tables.
enum class ApiEnvironment : std::uint8_t { ChinaTest, ChinaProd, Global };

inline constexpr std::array<ApiEnvironment, 3> all_environments{
    ApiEnvironment::ChinaTest, ApiEnvironment::ChinaProd, ApiEnvironment::Global};
inline constexpr ApiEnvironment default_environment = ApiEnvironment::ChinaProd;

// Trims Unicode White_Space, lower-cases ASCII letters, then matches the names
// "china-test", "china-prod", "global" and the aliases "test", "cn-test",
// "prod", "cn-prod", "production", "intl", "global-prod", "international".
std::optional<ApiEnvironment> parse(std::string_view text);

// The environment in force for the stored `api.server` setting: nothing stored
// gives the default with no invalid text; a value that parse() refuses gives the
// default and the stored value, verbatim, as the invalid text.
struct CurrentEnvironment {
  ApiEnvironment env = default_environment;
  std::optional<std::string> invalid_text;
  bool operator==(const CurrentEnvironment&) const = default;
};
CurrentEnvironment current_environment(const std::optional<std::string>& stored);

// "china-test", "china-prod", "global".
std::string_view name(ApiEnvironment env);
// "China Test", "China Production", "Global".
std::string_view label(ApiEnvironment env);

// The built-in HTTPS origins (no path, no trailing slash). All six hosts differ.
std::string_view api_base_url(ApiEnvironment env);
std::string_view factory_base_url(ApiEnvironment env);

// Override variables; each replaces its table for every environment.
inline constexpr std::string_view api_url_variable = "ZENTRAVOKE_API_URL";
inline constexpr std::string_view factory_url_variable = "ZENTRAVOKE_FACTORY_URL";

// "localhost", an IPv4 address in 127.0.0.0/8 written as four decimal parts,
// or "::1" (with or without brackets). ASCII case is ignored.
bool is_loopback_host(std::string_view host);

// A base URL that cannot be used.
struct UrlError {
  enum class Kind : std::uint8_t {
    not_absolute,      // does not parse as an absolute URL with a host
    bad_scheme,        // neither https nor http
    http_not_loopback  // http to a host outside loopback
  };
  Kind kind = Kind::not_absolute;
  std::string source;  // where the URL came from, e.g. "ZENTRAVOKE_API_URL"
  std::string url;
  bool operator==(const UrlError&) const = default;
};
// "ZENTRAVOKE_API_URL=http://example.com: http:// is accepted only for a loopback
// host (127.0.0.0/8, ::1, localhost)".
std::string message(const UrlError& e);

// `url` as messages and listings show it: without the user information of its authority
// ("https://user:password@host/" becomes "https://host/"), which may hold a password.
std::string url_for_display(std::string_view url);

// Checks that `url` is https://..., or http://... to a loopback host.
std::expected<void, UrlError> check_base_url(std::string_view url, std::string_view source = {});

// Reads one environment variable: its value, or nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
// The process environment.
std::optional<std::string> process_env(std::string_view variable);

// The base URL in force for the API service of `env`: the value of
// ZENTRAVOKE_API_URL when set and not empty (checked, kept exactly as given),
// else the built-in table.
std::expected<std::string, UrlError> api_url_in_force(ApiEnvironment env,
                                                      const EnvLookup& lookup = process_env);
// The same for the factory service and ZENTRAVOKE_FACTORY_URL.
std::expected<std::string, UrlError> factory_url_in_force(ApiEnvironment env,
                                                          const EnvLookup& lookup = process_env);

}  // namespace zv::api::environment
