#include <zv/cli/developer/family.hpp>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/app/config/config.hpp>

#include <zv/cli/testing/cloud_fixture.hpp>

namespace zv::cli::commands {
namespace developer_test {

using namespace zv::cli::commands::testing;
using DeveloperTest = CloudCommandTest;


TEST_F(DeveloperTest, UseStoresCanonicalName) {
  auto out = capture([](const Context& ctx) { return developer::set_api_server(ctx, "  GLOBAL "); });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, green("API server set to global (" + stub.api_url() + ")") +
                         dim("Run zentravoke login if this environment uses a different account token."));
  EXPECT_EQ(zv::cli::app::config::Config::load().get_setting("api.server"), "global");
  out = capture([](const Context& ctx) { return developer::set_api_server(ctx, "prod"); }, true);
  EXPECT_EQ(out.out, "{\n  \"base_url\": \"" + stub.api_url() + "\",\n  \"key\": \"china-prod\",\n  \"label\": \"China Production\"\n}\n");
  EXPECT_EQ(zv::cli::app::config::Config::load().get_setting("api.server"), "china-prod");
}

TEST_F(DeveloperTest, UseRefusesUnknownNameAndKeepsSetting) {
  capture([](const Context& ctx) { return developer::set_api_server(ctx, "global"); });
  auto out = capture([](const Context& ctx) { return developer::set_api_server(ctx, "moon"); });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, red("unknown API server: moon"));
  EXPECT_EQ(out.out, dim("Valid values: china-test, china-prod, global"));
  out = capture([](const Context& ctx) { return developer::set_api_server(ctx, "moon"); }, true);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(zv::cli::app::config::Config::load().get_setting("api.server"), "global");
}

TEST_F(DeveloperTest, UseThatSavesNothingFailsWithTheReason) {
  {
    // An unparsable file is kept, so the choice cannot be saved.
    std::ofstream(dir_ / "config.json") << "{ not json";
    auto out = capture([](const Context& ctx) { return developer::set_api_server(ctx, "global"); });
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_NE(out.err.find("[config] Not saving over "), std::string::npos) << out.err;
  }
  {
    // The folder of the configuration cannot be made: its parent is a file.
    ScopedVar elsewhere{"ZENTRAVOKE_CONFIG", (dir_ / "config.json" / "sub" / "config.json").string()};
    auto out = capture([](const Context& ctx) { return developer::set_api_server(ctx, "global"); });
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.err.find("[config] Failed to create config dir: "), std::string::npos) << out.err;
  }
}

TEST_F(DeveloperTest, ListAndCurrentWithNothingStored) {
  ScopedVar builtin{"ZENTRAVOKE_API_URL", std::nullopt};
  auto out = capture([](const Context& ctx) { return developer::list_api_servers(ctx); }, true);
  auto j = nlohmann::json::parse(out.out);
  EXPECT_EQ(j["current"], "china-prod");
  EXPECT_TRUE(j["invalid_config"].is_null());
  ASSERT_EQ(j["servers"].size(), 3u);
  EXPECT_EQ(j["servers"][0]["current"], false);
  EXPECT_EQ(j["servers"][1]["current"], true);
  EXPECT_EQ(j["servers"][2]["key"], "global");
  out = capture([](const Context& ctx) { return developer::list_api_servers(ctx); });
  EXPECT_NE(out.out.find("| *       | china-prod |"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("|         | global     |"), std::string::npos) << out.out;
}

TEST_F(DeveloperTest, InvalidStoredValueFallsBackToChinaProd) {
  auto config = zv::cli::app::config::Config::load();
  ASSERT_TRUE(config.set_setting("api.server", "mars").has_value());
  auto out = capture([](const Context& ctx) { return developer::show_api_server(ctx); });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, cyan("Current API server:") + dim("  profile:  china-prod") + dim("  name:     China Production") +
                         dim("  base URL: " + stub.api_url()) +
                         yellow("Ignoring invalid api.server value: mars; using china-prod"));
  out = capture([](const Context& ctx) { return developer::show_api_server(ctx); }, true);
  auto j = nlohmann::json::parse(out.out);
  EXPECT_EQ(j["invalid_config"], "mars");
  EXPECT_EQ(j["key"], "china-prod");
}

TEST_F(DeveloperTest, DispatchRunsTheSubcommand) {
  auto out = run_line({"--json", "developer", "api-server", "use", "cn-test"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(nlohmann::json::parse(out.out)["key"], "china-test");
}

}  // namespace developer_test
}  // namespace zv::cli::commands
