// End-to-end: the login's lifecycle through the built program while gnome-keyring and KeePassXC
// serve the Secret Service in turn on one session bus, as when a user moves from one to the
// other. A logout that reached only the one serving leaves the token of a login made while the
// other served in that other's store: when it serves again, that token is no login.

#include <memory>
#include <string>

#include "store_program.hpp"

namespace zv::cli::testing {
namespace login_in_turn_e2e_test {

using namespace store_program;

class ProvidersInTurnProgram : public StoreProgram {
 protected:
  void SetUp() override {
    CloudProgram::SetUp();
    auto x = zv::testkit::PrivateKeePassXC::fresh();
    if (!x) GTEST_SKIP() << "no KeePassXC to test against: " << x.error();
    auto k = zv::testkit::PrivateKeyring::fresh();
    if (!k) GTEST_SKIP() << "no real Secret Service to test against: " << k.error();
    use(std::make_unique<KeePassXCProvider>(**x));
    keepassxc = provider;
    use(std::make_unique<KeyringProvider>(*k.value()));
    keyring = provider;
  }
  // Both stores empty; gnome-keyring serves (its start stops KeePassXC).
  SecretProvider::Done begin_row() override {
    if (auto emptied = keepassxc->reset(); !emptied) return emptied;
    provider = keyring;
    return keyring->reset();
  }
  // Neither store keeps a token of ours. The row is over: the one that serves is looked in
  // first and then stopped as it stands, with no lock to save it first (KeePassXC never locks a
  // database whose item a second login replaced: the lock waits on a question nobody sees).
  void expect_no_token_left() override {
    EXPECT_EQ(in_store(), std::nullopt) << provider->label();
    const SecretProvider* looked_in = provider;
    for (auto* p : {keyring, keepassxc}) {
      if (p == looked_in) continue;
      ASSERT_TRUE(p->start(true));
      provider = p;
      EXPECT_EQ(in_store(), std::nullopt) << p->label();
    }
  }

  SecretProvider* keyring = nullptr;
  SecretProvider* keepassxc = nullptr;
};

TEST_F(ProvidersInTurnProgram, ATokenLeftWhereTheLogoutDidNotReachIsNoLogin) {
  struct Turn {
    SecretProvider* login_on;
    const char* login_serves;
    SecretProvider* logout_on;
    const char* logout_serves;
  };
  const Turn turns[] = {
      {keyring, "gnome-keyring serves", keepassxc, "KeePassXC serves instead"},
      {keepassxc, "KeePassXC serves", keyring, "gnome-keyring serves instead"},
  };
  std::vector<Row> rows;
  for (const auto& t : turns) {
    const std::string where = std::string(t.login_serves) + ", then " + t.logout_serves;
    auto away_and_back = [&] {
      return std::vector<Step>{serve(*t.login_on, t.login_serves), login_as(ann), serve(*t.logout_on, t.logout_serves),
                               logout(0, logged_out), serve(*t.login_on, t.login_serves)};
    };
    auto removed = away_and_back();
    for (auto step : {status(0, not_logged_in), cloud_step(0, not_logged_in), token_cloud_not_logged_in(),
                      logout(0, logged_out), status(0, not_logged_in)})
      removed.push_back(step);
    rows.push_back({where + ": back, the token left there is no login, and a logout removes it", removed});
    auto replaced = away_and_back();
    for (auto step : {login_as(bob), status(0, logged_in_as(bob)), cloud_step(0, sent(bob)), logout(0, logged_out)})
      replaced.push_back(step);
    rows.push_back({where + ": back, a login replaces the token left there", replaced});
  }
  run_rows(rows);
}

}  // namespace login_in_turn_e2e_test
}  // namespace zv::cli::testing
