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

  std::string provider_names() const override { return "gnome-keyring and KeePassXC in turn"; }

  // One provider serves, then the other instead: both orders.
  struct Turn {
    SecretProvider* first;
    const char* first_serves;
    SecretProvider* second;
    const char* second_serves;
  };
  std::vector<Turn> turns() const {
    return {{keyring, "gnome-keyring serves", keepassxc, "KeePassXC serves instead"},
            {keepassxc, "KeePassXC serves", keyring, "gnome-keyring serves instead"}};
  }

  SecretProvider* keyring = nullptr;
  SecretProvider* keepassxc = nullptr;
};

TEST_F(ProvidersInTurnProgram, ATokenLeftWhereTheLogoutDidNotReachIsNoLogin) {
  std::vector<Row> rows;
  // The login while the first serves, the logout while the second does.
  for (const auto& t : turns()) {
    const std::string where = std::string(t.first_serves) + ", then " + t.second_serves;
    auto away_and_back = [&] {
      return std::vector<Step>{serve(*t.first, t.first_serves), login_as(ann), serve(*t.second, t.second_serves),
                               logout(0, logged_out), serve(*t.first, t.first_serves)};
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

// One account's login while one provider serves, another account's while the other serves: when
// the first serves again, the token it holds is not the login's. No command sends it, `status`
// says the login's token cannot be read there, and a logout there ends the login and says where
// its token may remain; the one that holds the login's token gives it back whole when it serves.
TEST_F(ProvidersInTurnProgram, AnotherAccountsTokenWhereTheLoginWasNotMadeIsNeverSent) {
  const std::string cannot_read_here = red(cannot_tell + other_login + ". " + log_in_again + "run: zentravoke status");
  std::vector<Row> rows;
  for (const auto& t : turns()) {
    const std::string where = std::string("ann while ") + t.first_serves + ", bob while " + t.second_serves;
    // Back where ann's token is: it is no login of bob's.
    auto back_to_ann = [&] {
      return std::vector<Step>{serve(*t.first, t.first_serves),
                               login_as(ann),
                               serve(*t.second, t.second_serves),
                               login_as(bob),
                               status(0, logged_in_as(bob)),
                               serve(*t.first, t.first_serves),
                               status(1, cannot_read_here),
                               token_cloud_refused(token_unreadable + other_login),
                               cloud_refused(token_unreadable + other_login)};
    };
    auto ended = back_to_ann();
    for (auto step : {logout(1, ended_elsewhere), status(0, not_logged_in), serve(*t.second, t.second_serves),
                      status(0, not_logged_in), token_cloud_not_logged_in(), logout(0, logged_out)})
      ended.push_back(step);
    rows.push_back({where + ", ann's back: a logout ends bob's login and says where its token may remain", ended});
    auto whole = back_to_ann();
    for (auto step : {serve(*t.second, t.second_serves), status(0, logged_in_as(bob)), cloud_step(0, sent(bob)),
                      logout(0, logged_out), serve(*t.first, t.first_serves), status(0, not_logged_in),
                      logout(0, logged_out)})
      whole.push_back(step);
    rows.push_back({where + ", ann's back, then bob's: bob's login is whole again", whole});
    // KeePassXC never locks a database whose item a second login replaced (see above), and so
    // never hands over to gnome-keyring again: a login replaces ann's token where gnome-keyring
    // holds it.
    if (t.first != keyring) continue;
    auto replaced = back_to_ann();
    for (auto step : {login_as(ann), status(0, logged_in_as(ann)), cloud_step(0, sent(ann)), logout(0, logged_out),
                      serve(*t.second, t.second_serves), status(0, not_logged_in), logout(0, logged_out)})
      replaced.push_back(step);
    rows.push_back({where + ", ann's back: a login replaces the token there", replaced});
  }
  run_rows(rows);
}

}  // namespace login_in_turn_e2e_test
}  // namespace zv::cli::testing
