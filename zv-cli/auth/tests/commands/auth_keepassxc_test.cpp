// The login against KeePassXC, the Secret Service of a password manager: unlike gnome-keyring it
// lists nothing of a locked database, so a token there is out of sight, not gone.
#include <zv/cli/auth/family.hpp>

#include <string>

#include <gtest/gtest.h>

#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/testing/cloud_fixture.hpp>
#include <zv/platform/credentials.hpp>
#include <zv/testkit/private_keepassxc.hpp>

namespace zv::cli::commands::auth {
namespace auth_keepassxc_test {

using namespace zv::cli::commands::testing;

constexpr const char* token = "tok-KEEPASSXC-0123";

class AuthKeePassXC : public CloudCommandTest {
 protected:
  void SetUp() override {
    if (!keepassxc) GTEST_SKIP() << peer.why_not;
  }
  app::config::ConfigStore load_real() { return app::config::ConfigStore::load(real); }
  int logout(Context& ctx) {
    auto s = load_real();
    return auth::run_logout(s, ctx.out());
  }
  int status(Context& ctx) {
    auto s = load_real();
    return auth::run_status(s, ctx.out());
  }

  // Far above what a slow machine needs: only a hang reaches it.
  std::shared_ptr<zv::platform::credentials::CredentialStore> real =
      zv::platform::credentials::make_secret_service_store(std::chrono::seconds(60));
  zv::testkit::KeePassXCForThisProcess peer;
  zv::testkit::PrivateKeePassXC* keepassxc = peer.keepassxc;
};

// With the login's token in a locked database, the commands say the database is locked and
// fail, where they took the hidden token for none: "Logged out." (the token left behind) and
// "Not logged in". Unlocked, the login is there again, and the logout finishes it.
TEST_F(AuthKeePassXC, ALockedDatabaseKeepsTheLoginUntilUnlocked) {
  {
    auto s = load_real();
    ASSERT_TRUE(s.set_token(token).has_value());
    ASSERT_TRUE(s.set_profile("ann", "8613800000000").has_value());
  }
  ASSERT_EQ(keepassxc->lookup("zentravoke-cli", "token"), token);
  ASSERT_TRUE(keepassxc->lock());
  const std::string name = std::string("the keyring \"") + zv::testkit::PrivateKeePassXC::database_name + "\"";
  struct Case {
    const char* why;
    std::function<int(Context&)> run;
    std::string err;
  };
  const Case cases[] = {
      {"a logout would leave the token in the database",
       [&](Context& ctx) { return logout(ctx); },
       red("The login token could not be removed: " + name +
           " is locked. Unlock it and run: zentravoke logout")},
      {"status would say the user is not logged in",
       [&](Context& ctx) { return status(ctx); },
       red("Cannot tell whether you are logged in: " + name + " is locked. Unlock it and run: zentravoke status")},
      {"a command that needs the login would say there is none",
       [&](Context&) {
         auto s = load_real();
         return app::cloud_errors::require_login_token(s) ? 0 : 1;
       },
       red("The login token cannot be read: " + name + " is locked. Unlock it and run the command again.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto out = capture(c.run);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, c.err);
  }
  EXPECT_EQ(load_real().config.auth.username, "ann");

  ASSERT_TRUE(keepassxc->unlock());
  EXPECT_EQ(keepassxc->lookup("zentravoke-cli", "token"), token) << "the token outlived the refused logout";
  auto out = capture([&](Context& ctx) { return status(ctx); });
  EXPECT_EQ(out.out, green("Logged in") + cyan("Username: ann") + cyan("Phone:    8613800000000"));
  out = capture([&](Context& ctx) { return logout(ctx); });
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, green("Logged out."));
  EXPECT_EQ(keepassxc->lookup("zentravoke-cli", "token"), std::nullopt);
}

}  // namespace auth_keepassxc_test
}  // namespace zv::cli::commands::auth
