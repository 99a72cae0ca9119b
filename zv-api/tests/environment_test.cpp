#include <zv/api/environment.hpp>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zv::api::environment {
namespace environment_test {

TEST(ApiEnvironment, ParsesNamesAndAliasesLeniently) {
  struct Case {
    const char* text;
    std::optional<ApiEnvironment> expected;
  };
  const Case cases[] = {
      {"china-test", ApiEnvironment::ChinaTest}, {"CN-Test", ApiEnvironment::ChinaTest},
      {"test", ApiEnvironment::ChinaTest},       {"  TEST\t", ApiEnvironment::ChinaTest},
      {"china-prod", ApiEnvironment::ChinaProd}, {"prod", ApiEnvironment::ChinaProd},
      {"cn-prod", ApiEnvironment::ChinaProd},    {"Production", ApiEnvironment::ChinaProd},
      {" GLOBAL ", ApiEnvironment::Global},      {"intl", ApiEnvironment::Global},
      {"global-prod", ApiEnvironment::Global},   {"InterNational", ApiEnvironment::Global},
      {"\xe3\x80\x80global\xc2\xa0", ApiEnvironment::Global},
      {"china_prod", std::nullopt},              {"china prod", std::nullopt},
      {"cn", std::nullopt},                      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text), c.expected);
  }
}

TEST(ApiEnvironment, TablesGiveSixDistinctHttpsOrigins) {
  std::set<std::string_view> hosts;
  for (auto env : all_environments) {
    EXPECT_EQ(parse(name(env)), env);
    for (auto url : {api_base_url(env), factory_base_url(env)}) {
      EXPECT_TRUE(url.starts_with("https://")) << url;
      EXPECT_FALSE(url.ends_with("/")) << url;
      EXPECT_TRUE(check_base_url(url)) << url;
      hosts.insert(url);
    }
  }
  EXPECT_EQ(hosts.size(), 6u);
  EXPECT_EQ(name(ApiEnvironment::ChinaProd), "china-prod");
  EXPECT_EQ(label(ApiEnvironment::ChinaProd), "China Production");
  EXPECT_EQ(label(ApiEnvironment::ChinaTest), "China Test");
  EXPECT_EQ(label(ApiEnvironment::Global), "Global");
}

TEST(ApiEnvironment, LoopbackHosts) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost", true},     {"LocalHost", true},      {"127.0.0.1", true},
      {"127.255.3.9", true},   {"::1", true},            {"[::1]", true},
      {"128.0.0.1", false},    {"127.0.0.1.evil.example", false},
      {"127.0.0", false},      {"127.0.0.256", false},   {"localhost.example", false},
      {"10.0.0.1", false},     {"", false},              {"[::2]", false},
      {"127.0.0.0", true},     {"127.0.0.08", false},    {"127.0.0.010", false},
      {"127.00.0.1", false},   {"0127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_loopback_host(c.host), c.loopback);
  }
}

TEST(ApiEnvironment, OverridesReplaceTheTableForEveryEnvironment) {
  std::map<std::string, std::string, std::less<>> vars;
  EnvLookup lookup = [&](std::string_view k) -> std::optional<std::string> {
    auto it = vars.find(k);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(api_url_in_force(ApiEnvironment::Global, lookup), std::string(api_base_url(ApiEnvironment::Global)));
  vars["ZENTRAVOKE_API_URL"] = "";
  EXPECT_EQ(api_url_in_force(ApiEnvironment::Global, lookup), std::string(api_base_url(ApiEnvironment::Global)));

  vars["ZENTRAVOKE_API_URL"] = "http://127.0.0.1:40123";
  vars["ZENTRAVOKE_FACTORY_URL"] = "https://factory.staging.example/";
  for (auto env : all_environments) {
    EXPECT_EQ(api_url_in_force(env, lookup), "http://127.0.0.1:40123");
    EXPECT_EQ(factory_url_in_force(env, lookup), "https://factory.staging.example/");
  }
}

TEST(ApiEnvironment, PlainHttpOverridesOnlyForLoopback) {
  struct Case {
    const char* url;
    std::optional<UrlError::Kind> error;
  };
  const Case cases[] = {
      {"https://api.example.com", std::nullopt},
      {"http://127.0.0.1:8080", std::nullopt},
      {"http://127.9.9.9", std::nullopt},
      {"http://localhost:3000/api", std::nullopt},
      {"http://[::1]:5000", std::nullopt},
      {"HTTP://LOCALHOST", std::nullopt},
      {"http://api.example.com", UrlError::Kind::http_not_loopback},
      {"http://127.0.0.1.nip.example", UrlError::Kind::http_not_loopback},
      {"http://192.168.1.2", UrlError::Kind::http_not_loopback},
      {"ftp://127.0.0.1", UrlError::Kind::bad_scheme},
      {"api.example.com", UrlError::Kind::not_absolute},
      {"https://", UrlError::Kind::not_absolute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EnvLookup lookup = [&](std::string_view k) -> std::optional<std::string> {
      if (k == api_url_variable) return c.url;
      return std::nullopt;
    };
    auto r = api_url_in_force(ApiEnvironment::ChinaProd, lookup);
    if (!c.error) {
      EXPECT_EQ(r, std::string(c.url));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.error);
      EXPECT_EQ(r.error().source, "ZENTRAVOKE_API_URL");
    }
  }
  EXPECT_EQ(message(UrlError{UrlError::Kind::http_not_loopback, "ZENTRAVOKE_API_URL", "http://x.example"}),
            "ZENTRAVOKE_API_URL=http://x.example: http:// is accepted only for a loopback host "
            "(127.0.0.0/8, ::1, localhost)");
  EXPECT_EQ(message(UrlError{UrlError::Kind::http_not_loopback, "ZENTRAVOKE_API_URL", "http://u:pw@x.example/a"}),
            "ZENTRAVOKE_API_URL=http://x.example/a: http:// is accepted only for a loopback host "
            "(127.0.0.0/8, ::1, localhost)");
}

TEST(ApiEnvironment, UrlsAreShownWithoutTheirUserInformation) {
  struct Case {
    const char* why;
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"user and password", "https://ann:s3cret@api.example/v1", "https://api.example/v1"},
      {"user alone", "https://ann@api.example", "https://api.example"},
      {"an @ in the password, port kept", "http://a:p@ss@127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"an @ after the authority is not user information", "https://api.example/a@b?c=@", "https://api.example/a@b?c=@"},
      {"nothing to remove", "https://api.example", "https://api.example"},
      {"not a URL", "not a url", "not a url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(url_for_display(c.url), c.shown);
  }
}

}  // namespace environment_test
}  // namespace zv::api::environment
