#pragma once
// The JSON objects of the developer api-server commands (list, current, use),
// built from the environment table and the base URLs in force. The command
// layer prints them, or its text lines, and keeps the setting.

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <zv/api/environment.hpp>

namespace zv::api::environment {

// {"base_url", "key", "label"}: the answer of `use` in JSON mode.
nlohmann::json server_profile_value(ApiEnvironment env, std::string_view base_url);

// {"current", "invalid_config" (text or null), "servers": [{"base_url",
// "current", "key", "label"} in environment order]}. `base_urls` are the API
// URLs in force, indexed by environment.
nlohmann::json api_server_list_value(const CurrentEnvironment& current,
                                     const std::array<std::string, 3>& base_urls);

// {"base_url", "invalid_config", "key", "label"} of the current environment.
nlohmann::json api_server_show_value(const CurrentEnvironment& current, std::string_view base_url);

}  // namespace zv::api::environment
