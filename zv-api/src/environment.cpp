#include <zv/api/environment.hpp>

#include <algorithm>
#include <cstdlib>

#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

#include <zv/api/detail/url.hpp>

namespace zv::api::environment {

namespace {

struct Row {
  ApiEnvironment env;
  std::string_view name;
  std::string_view label;
  std::string_view api;
  std::string_view factory;
};

constexpr std::array<Row, 3> table{{
    {ApiEnvironment::ChinaTest, "china-test", "China Test", "https://api.test.cn.zentravoke.com",
     "https://factory.test.cn.zentravoke.com"},
    {ApiEnvironment::ChinaProd, "china-prod", "China Production", "https://api.cn.zentravoke.com",
     "https://factory.cn.zentravoke.com"},
    {ApiEnvironment::Global, "global", "Global", "https://api.zentravoke.com",
     "https://factory.zentravoke.com"},
}};

const Row& row(ApiEnvironment env) { return table[static_cast<std::size_t>(env)]; }

std::expected<std::string, UrlError> in_force(std::string_view variable, std::string_view builtin,
                                              const EnvLookup& lookup) {
  auto value = lookup(variable);
  if (!value || value->empty()) return std::string(builtin);
  if (auto ok = check_base_url(*value, variable); !ok) return std::unexpected(std::move(ok.error()));
  return std::move(*value);
}

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<ApiEnvironment> parse(std::string_view text) {
  const std::string word = zv::core::to_ascii_lowercase(zv::core::trim(text));
  struct Alias {
    std::string_view word;
    ApiEnvironment env;
  };
  static constexpr Alias aliases[] = {
      {"china-test", ApiEnvironment::ChinaTest}, {"test", ApiEnvironment::ChinaTest},
      {"cn-test", ApiEnvironment::ChinaTest},    {"china-prod", ApiEnvironment::ChinaProd},
      {"prod", ApiEnvironment::ChinaProd},       {"cn-prod", ApiEnvironment::ChinaProd},
      {"production", ApiEnvironment::ChinaProd}, {"global", ApiEnvironment::Global},
      {"intl", ApiEnvironment::Global},          {"global-prod", ApiEnvironment::Global},
      {"international", ApiEnvironment::Global},
  };
  for (const auto& a : aliases)
    if (a.word == word) return a.env;
  return std::nullopt;
}

CurrentEnvironment current_environment(const std::optional<std::string>& stored) {
  if (!stored) return {};
  if (auto env = parse(*stored)) return {*env, std::nullopt};
  return {default_environment, *stored};
}

std::string_view name(ApiEnvironment env) { return row(env).name; }
std::string_view label(ApiEnvironment env) { return row(env).label; }
std::string_view api_base_url(ApiEnvironment env) { return row(env).api; }
std::string_view factory_base_url(ApiEnvironment env) { return row(env).factory; }

bool is_loopback_host(std::string_view host) {
  const std::string h = zv::core::to_ascii_lowercase(host);
  if (h == "localhost" || h == "::1" || h == "[::1]") return true;
  // Exactly four decimal parts, each 0..255 without a leading zero, the first 127. libcurl reads
  // a part such as "08" as no number and looks the whole host up as a name, which another
  // machine may answer to.
  std::array<std::string_view, 4> parts;
  std::string_view rest = h;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto dot = rest.find('.');
    if ((i < 3) == (dot == std::string_view::npos)) return false;
    parts[i] = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    if (!all_digits(parts[i]) || (parts[i].size() > 1 && parts[i].front() == '0') ||
        std::stoi(std::string(parts[i])) > 255)
      return false;
  }
  return parts[0] == "127";
}

std::string url_for_display(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto authority = scheme_end + 3;
  const auto authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const auto at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  std::string out(url.substr(0, authority));
  out.append(url.substr(at + 1));
  return out;
}

std::string message(const UrlError& e) {
  std::string out;
  if (!e.source.empty()) out.append(e.source).append("=");
  out.append(url_for_display(e.url)).append(": ");
  switch (e.kind) {
    case UrlError::Kind::not_absolute:
      out.append("not an absolute URL");
      break;
    case UrlError::Kind::bad_scheme:
      out.append("only https:// URLs are accepted");
      break;
    case UrlError::Kind::http_not_loopback:
      out.append("http:// is accepted only for a loopback host (127.0.0.0/8, ::1, localhost)");
      break;
  }
  return out;
}

std::expected<void, UrlError> check_base_url(std::string_view url, std::string_view source) {
  auto fail = [&](UrlError::Kind kind) {
    return std::unexpected(UrlError{kind, std::string(source), std::string(url)});
  };
  // Without libcurl no URL can be judged, nor any request made: the request itself reports
  // the missing library rather than a URL that looks wrong.
  if (zv::api::detail::url_support_error()) return {};
  auto parts = zv::api::detail::parse_url(url);
  if (!parts) return fail(UrlError::Kind::not_absolute);
  if (parts->scheme == "https") return {};
  if (parts->scheme != "http") return fail(UrlError::Kind::bad_scheme);
  if (!is_loopback_host(parts->host)) return fail(UrlError::Kind::http_not_loopback);
  return {};
}

std::optional<std::string> process_env(std::string_view variable) {
  const char* v = std::getenv(std::string(variable).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::expected<std::string, UrlError> api_url_in_force(ApiEnvironment env, const EnvLookup& lookup) {
  return in_force(api_url_variable, api_base_url(env), lookup);
}

std::expected<std::string, UrlError> factory_url_in_force(ApiEnvironment env,
                                                          const EnvLookup& lookup) {
  return in_force(factory_url_variable, factory_base_url(env), lookup);
}

}  // namespace zv::api::environment
