#include <zv/api/api_server_profiles.hpp>

#include <nlohmann/json.hpp>

namespace zv::api::environment {

namespace {

nlohmann::json invalid_value(const CurrentEnvironment& current) {
  if (current.invalid_text) return *current.invalid_text;
  return nullptr;
}

}  // namespace

nlohmann::json server_profile_value(ApiEnvironment env, std::string_view base_url) {
  nlohmann::json v = nlohmann::json::object();
  v["base_url"] = std::string(base_url);
  v["key"] = std::string(name(env));
  v["label"] = std::string(label(env));
  return v;
}

nlohmann::json api_server_list_value(const CurrentEnvironment& current,
                                     const std::array<std::string, 3>& base_urls) {
  nlohmann::json servers = nlohmann::json::array();
  for (auto env : all_environments) {
    nlohmann::json item = server_profile_value(env, base_urls[static_cast<std::size_t>(env)]);
    item["current"] = env == current.env;
    servers.push_back(std::move(item));
  }
  nlohmann::json v = nlohmann::json::object();
  v["current"] = std::string(name(current.env));
  v["invalid_config"] = invalid_value(current);
  v["servers"] = std::move(servers);
  return v;
}

nlohmann::json api_server_show_value(const CurrentEnvironment& current, std::string_view base_url) {
  nlohmann::json v = server_profile_value(current.env, base_url);
  v["invalid_config"] = invalid_value(current);
  return v;
}

}  // namespace zv::api::environment
