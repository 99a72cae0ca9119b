// The context builds each service once, on first use, and takes what a test hands in.

#include <gtest/gtest.h>

#include <cstdlib>

#include <asio/io_context.hpp>

#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/ble.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/temp_home.hpp>

namespace context_test {

namespace {

const auto& home = zv::testkit::test_home();

using zv::cli::app::Context;

TEST(Context, JsonModeReachesTheOutputHelpers) {
  asio::io_context io;
  for (bool json : {true, false}) {
    Context ctx(io.get_executor(), json, "games info");
    EXPECT_EQ(ctx.json(), json);
    EXPECT_EQ(ctx.out().json(), json);
    EXPECT_EQ(ctx.command_path(), "games info");
  }
}

// Two contexts at once (a gated family's admission and its command, or commands run one after
// another in a test process): each command's lines follow its own context's mode, whichever
// context was made last.
TEST(Context, OutputFollowsItsOwnContext) {
  asio::io_context io;
  Context text(io.get_executor(), false, "config path");
  Context json(io.get_executor(), true, "config path");
  ::testing::internal::CaptureStdout();
  text.out().print_green("shown");
  json.out().print_green("silent");
  json.out().print_table({"A"}, {});
  text.out().print_table({"A"}, {});
  json.out().print_table({"A"}, {{"1"}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\x1b[32mshown\x1b[39m\n\x1b[2m(no results)\x1b[0m\n+---+\n| A |\n+===+\n| 1 |\n+---+\n");
  EXPECT_FALSE(text.json());
  EXPECT_TRUE(json.json());
}

TEST(Context, ServicesAreBuiltOnceOnFirstUse) {
  asio::io_context io;
  Context ctx(io.get_executor(), false);
  zv::cli::app::config::ConfigStore& store = ctx.config();
  EXPECT_EQ(&ctx.config(), &store);
  auto* cloud = ctx.cloud();
  ASSERT_NE(cloud, nullptr) << "the default environment has a usable base URL";
  EXPECT_EQ(ctx.cloud(), cloud);
}

// The backend comes from ZENTRAVOKE_BLE_BACKEND when the context is first asked, never from a
// process-wide one; a backend handed in wins.
TEST(Context, BleBackendIsChosenPerContext) {
  asio::io_context io;
  ::setenv("ZENTRAVOKE_BLE_BACKEND", "bogus", 1);
  Context first(io.get_executor(), false);
  auto chosen = first.ble();
  ::unsetenv("ZENTRAVOKE_BLE_BACKEND");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(first.ble(), chosen);
  auto adapters = zv::core::run_to_end(io, chosen->central()->adapters());
  ASSERT_FALSE(adapters);
  EXPECT_NE(adapters.error().text.find("unknown Bluetooth backend in ZENTRAVOKE_BLE_BACKEND: \"bogus\""),
            std::string::npos)
      << adapters.error().text;

  Context second(io.get_executor(), false);
  auto fake = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  second.set_ble(fake);
  EXPECT_EQ(second.ble(), fake);
  EXPECT_NE(second.ble(), chosen);
}

}  // namespace

}  // namespace context_test
