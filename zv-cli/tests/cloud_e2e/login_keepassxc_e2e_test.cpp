// End-to-end: the login's lifecycle through the built program against KeePassXC, the Secret
// Service of a password manager, running as its own process on a private session bus: a locked
// database lists nothing of what it holds, so a token there is out of sight, not gone. The
// table is split over three tests, each a process of its own, so that the restarts (about a
// second each) overlap with the rest of the run.

#include <memory>
#include <string>

#include "store_program.hpp"

namespace zv::cli::testing {
namespace login_keepassxc_e2e_test {

using namespace store_program;

class KeePassXCProgram : public StoreProgram {
 protected:
  void SetUp() override {
    CloudProgram::SetUp();
    auto k = zv::testkit::PrivateKeePassXC::fresh();
    if (!k) GTEST_SKIP() << "no KeePassXC to test against: " << k.error();
    use(std::make_unique<KeePassXCProvider>(**k));
  }
};

// No logout says "Logged out." while a token of ours is left in the database or the file, and
// no command that needs the login says "Not logged in" while the database may hold its token.
TEST_F(KeePassXCProgram, ReachableOrLockedInEveryOrderOfLoginAndLogout) {
  const std::string locked = this->locked();
  run_rows(reachable_rows(), {
      {"locked after the login: the database lists nothing, its token is held",
       {login_as(ann), lock(), status(1, cannot_tell + locked), cloud_step(1, locked), logout(1, kept + locked),
        unlock(), status(0, logged_in_as(ann)), cloud_step(0, sent(ann)), logout(0, logged_out)}},
      {"locked before the login: the token goes to the file",
       {lock(), login_as(ann), status(0, logged_in_as(ann)), cloud_step(0, sent(ann)), logout(0, logged_out),
        status(0, not_logged_in)}},
      {"locked at the second login: the first login's token stays held in the database",
       {login_as(ann), lock(), login_as(bob), status(0, logged_in_as(bob)), cloud_step(0, sent(bob)),
        logout(1, kept + locked), unlock(), status(0, logged_in_as(bob)), logout(0, logged_out),
        status(0, not_logged_in)}},
  });
}

TEST_F(KeePassXCProgram, GoneOrComingBackInEveryOrderOfLoginAndLogout) {
  const std::string locked = this->locked();
  run_rows(gone_rows(), {
      {"coming back locked",
       {login_as(ann), kill(), back_locked(), status(1, cannot_tell + locked), cloud_step(1, locked),
        logout(1, kept + locked), unlock(), logout(0, logged_out)}},
      {"restarted between the login and the logout: the token outlives it",
       {login_as(ann), restart(), status(0, logged_in_as(ann)), cloud_step(0, sent(ann)), logout(0, logged_out)}},
  });
}

TEST_F(KeePassXCProgram, StoppedInEveryOrderOfLoginAndLogout) { run_rows(stopped_rows()); }

// A token the login record does not account for is no login: not one the record says the
// database holds none of (set so by hand, or an older file whose token is in the file), nor one
// left there by a login whose logout ran where no session bus was.
TEST_F(KeePassXCProgram, ATokenTheRecordDoesNotAccountForIsNoLogin) {
  auto rows = record_rows();
  for (auto& more : {no_bus_rows(), bus_gone_rows()}) rows.insert(rows.end(), more.begin(), more.end());
  run_rows(rows);
}

// Each state of the database gets words that say what it is and what will work; a login whose
// token is in the file never waits on a KeePassXC that does not answer.
TEST_F(KeePassXCProgram, EachStateOfTheStoreGetsTheWordsOfWhatWillWork) { run_rows(remedy_rows(), unwaited_rows()); }

}  // namespace login_keepassxc_e2e_test
}  // namespace zv::cli::testing
