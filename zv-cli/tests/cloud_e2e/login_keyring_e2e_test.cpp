// End-to-end: the login's lifecycle through the built program, one run at a time as a user
// runs it, against gnome-keyring on a private session bus while the keyring is reachable,
// locked, gone, stopped, coming back, or while no session bus is there at all.

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <iterator>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store_program.hpp"

namespace zv::cli::testing {
namespace login_keyring_e2e_test {

using zv::testkit::Capture;
using zv::testkit::Launch;
using zv::testkit::RunningProgram;
using zv::testkit::Stream;

using namespace store_program;

// What the store's bound (3 s) allows one command twice: a command that waits for a store
// that does not answer more than once reaches it, one that waits once stays below it even on
// a machine four times slower than a developer's.
constexpr std::chrono::seconds two_store_bounds{6};

class KeyringProgram : public StoreProgram {
 protected:
  void SetUp() override {
    CloudProgram::SetUp();
    auto k = zv::testkit::PrivateKeyring::fresh();
    if (!k) GTEST_SKIP() << "no real Secret Service to test against: " << k.error();
    keyring = *k;
    use(std::make_unique<KeyringProvider>(*keyring));
  }

  zv::testkit::PrivateKeyring* keyring = nullptr;
};

// Every state the keyring can be in, in every order of login and logout that reaches it: no
// logout says "Logged out." while a token of ours is left in the keyring or the file, no
// command that needs the login says "Not logged in" while the keyring may hold its token, and
// no login is read with another account's token.
TEST_F(KeyringProgram, EveryStateOfTheStoreInEveryOrderOfLoginAndLogout) {
  const std::string locked = this->locked();
  auto rows = reachable_rows();
  for (auto& more : {gone_rows(), stopped_rows()}) rows.insert(rows.end(), more.begin(), more.end());
  run_rows(rows, {
      {"locked item after the login",
       {login_as(ann), lock(), status(1, cannot_tell + locked), cloud_step(1, locked), logout(1, kept + locked),
        restart(), status(0, logged_in_as(ann)), logout(0, logged_out)}},
      {"locked before the login: the token goes to the file",
       {lock(), login_as(ann), status(0, logged_in_as(ann)), cloud_step(0, sent(ann)), logout(0, logged_out),
        status(0, not_logged_in)}},
      {"coming back locked",
       {login_as(ann), kill(), back_locked(), status(1, cannot_tell + locked), logout(1, kept + locked), restart(),
        logout(0, logged_out)}},
  });
}

// A token the login record does not account for is no login: not one the record says the
// keyring holds none of (set so by hand, or an older file whose token is in the file), nor one
// left there by a login whose logout ran where no session bus was, or where the session bus's
// address named a socket that was gone.
TEST_F(KeyringProgram, ATokenTheRecordDoesNotAccountForIsNoLogin) {
  auto rows = record_rows();
  for (auto& more : {no_bus_rows(), bus_gone_rows()}) rows.insert(rows.end(), more.begin(), more.end());
  run_rows(rows);
}

// Each state of the keyring gets words that say what it is and what will work, in `status`, in a
// command that needs the login and in `logout`; and a login whose token is in the file never
// waits on a keyring that does not answer.
TEST_F(KeyringProgram, EachStateOfTheStoreGetsTheWordsOfWhatWillWork) { run_rows(remedy_rows(), unwaited_rows()); }

// A keyring daemon that answers nothing is waited for once per command, whatever the command
// asks of it afterwards (the logout its removal, the login its store).
TEST_F(KeyringProgram, AStoppedStoreIsWaitedForOncePerCommand) {
  ASSERT_EQ(login(ann).status, 0);
  ASSERT_TRUE(keyring->stop_service());
  struct Case {
    const char* why;
    std::function<ProgramResult()> act;
    int status;
  };
  const Case cases[] = {
      {"status", [&] { return program({"status"}); }, 1},
      {"logout", [&] { return program({"logout"}); }, 1},
      {"login", [&] { return login(bob); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto start = std::chrono::steady_clock::now();
    auto r = c.act();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_LT(took, two_store_bounds) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

// A signal while a command waits for a store that does not answer ends the command at once, as
// the signal ends a program, without a word and without touching the configuration; the store's
// own bound (3 s) is not waited out.
TEST_F(KeyringProgram, ASignalEndsACommandThatWaitsForAStoppedStore) {
  ASSERT_EQ(login(ann).status, 0);
  std::ifstream in(config, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(keyring->stop_service());
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int signal;
  };
  const Case cases[] = {
      {"status, SIGINT", {"status"}, SIGINT},
      {"status, SIGTERM", {"status"}, SIGTERM},
      {"logout, SIGINT", {"logout"}, SIGINT},
      {"logout, SIGTERM", {"logout"}, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunningProgram p(Launch{.program = exe, .args = c.args, .env = current_env()});
    // Once the program takes the signal itself, the command runs: it asks the store first.
    ASSERT_TRUE(p.wait_until([&] { return p.handles_signal(c.signal); }));
    ASSERT_TRUE(p.signal(c.signal));
    const auto signalled = std::chrono::steady_clock::now();
    const auto status = p.wait_exit();
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + c.signal) << p.out() << p.err();
    // Before the clean-up bound (1 s): the store's wait itself ended.
    EXPECT_LT(took, std::chrono::seconds(1)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                             << " ms";
    std::cout << "stop row | " << c.why << " waiting for a stopped keyring | status " << *status << " | ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the signal"
              << std::endl;
    EXPECT_EQ(p.out(), "");
    EXPECT_EQ(p.err(), "");
    std::ifstream after_in(config, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(after_in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(after, before);
  }
}

// `ble session` at a terminal offers the account's Ondrels when a login is known; a login the
// keyring keeps locked is the account's still: the session says why it cannot offer them and
// how to get the login back before it goes on with the local bond, instead of going on silently
// as if nobody were logged in.
TEST_F(KeyringProgram, TheSessionsAccountRouteSaysTheKeyringIsLocked) {
  ASSERT_EQ(login(ann).status, 0);
  ASSERT_TRUE(keyring->lock());
  stub.clear_requests();
  // A bond of an earlier handshake, which the session goes on with (and ends on the adapter,
  // which does not answer there).
  std::filesystem::create_directories(home / ".zentravoke");
  std::ofstream(home / ".zentravoke" / "bonds.json")
      << R"({"version": 1, "bonds": [{"deviceId": "0a00ff0102030405", "sessionKey": "0102030405060708",)"
         R"( "deviceType": 1, "imageVersion": "1.0.0", "keySource": "zero", "bondedAt": "2026-01-01T00:00:00Z"}]})";
  auto e = current_env();
  e["ZENTRAVOKE_BLE_BACKEND"] = "virtual:" + (home / "no-adapter.sock").string();
  RunningProgram p(Launch{.program = exe, .args = {"ble", "session"}, .env = e, .in = Stream::terminal()});
  auto r = p.finish();
  EXPECT_TRUE(r.err.starts_with("\x1b[33m!\x1b[39m Latest-protocol account session unavailable (The login token "
                                "cannot be read: the keyring \"Login\" is locked. Unlock it and run the command "
                                "again.); falling back to legacy session-key protocol.\n"))
      << r.err;
  EXPECT_NE(r.out.find("Loaded legacy bond: device=0a00ff0102030405"), std::string::npos) << r.out;
  EXPECT_TRUE(stub.requests().empty());
}

// A login killed at any moment of its save leaves the earlier login of another account or the
// new one, whole: the account the file names is the one whose token the program reads, and the
// file stays private. Each round logs in as the account that is not in force, over the other.
TEST_F(KeyringProgram, ALoginKilledDuringItsSaveLeavesTheOldOrTheNewLogin) {
  // The moment the program has the new token: its save begins.
  std::mutex mu;
  std::condition_variable cv;
  bool answered = false;
  const Account* next = &bob;
  stub.handle(Origin::api, "/verify-code", [&](const zv::testkit::RecordedRequest&) {
    {
      std::lock_guard lock(mu);
      answered = true;
    }
    cv.notify_all();
    return StubReply{.body = json{{"token", next->token}, {"username", next->name}}.dump()};
  });
  struct Kill {
    bool after_first_write;  // counted from the first change of the file, else from the answer
    std::chrono::microseconds after;
  };
  // A login of `next`; killed as `kill` says, or left to end. How long it took from the answer
  // to its end.
  auto log_in_next = [&](std::optional<Kill> kill) {
    {
      std::lock_guard lock(mu);
      answered = false;
    }
    RunningProgram p(Launch{.program = exe, .args = {"login"}, .env = current_env(), .in = Stream::terminal()});
    EXPECT_TRUE(p.wait_for(Capture::err, "Log in again? [y/N]"));
    p.type("y\n");
    EXPECT_TRUE(p.wait_for(Capture::err, "Phone number"));
    p.type(next->phone + "\n");
    EXPECT_TRUE(p.wait_for(Capture::err, "Enter verification code"));
    const auto before = read_file(config);
    p.type("1\n");
    {
      std::unique_lock lock(mu);
      EXPECT_TRUE(cv.wait_for(lock, zv::testkit::hang_limit, [&] { return answered; }));
    }
    const auto from = std::chrono::steady_clock::now();
    if (!kill) {
      EXPECT_EQ(p.wait_exit(), 0) << p.err();
    } else {
      // Every save of this login changes the file: the new account's name or token.
      if (kill->after_first_write) {
        EXPECT_TRUE(p.wait_until([&] { return read_file(config) != before; }));
      }
      std::this_thread::sleep_for(kill->after);
      p.stop(SIGKILL);
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from);
  };
  stub.script(Origin::api, "/verify-code", {StubReply{.body = json{{"token", ann.token}, {"username", ann.name}}.dump()}});
  ASSERT_EQ(login(ann).status, 0);
  stub.script(Origin::api, "/verify-code", {});
  const auto span = log_in_next(std::nullopt);
  next = &ann;
  constexpr int rounds = 30;
  int old_login = 0;
  int new_login = 0;
  for (int i = 0; i < rounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    const Account* before = next == &ann ? &bob : &ann;
    // Half the kills spread over the whole save, half over the first milliseconds after its
    // first write, where a second write would follow.
    const int k = i / 2;
    (void)log_in_next(i % 2 == 0 ? Kill{false, span * k / (rounds / 2)}
                                 : Kill{true, std::chrono::microseconds(k * 3000 / (rounds / 2))});
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto file = json::parse(read_file(config));
    const auto r = cloud();
    const std::string name = file.at("auth").value("username", "");
    const bool was_old = name == before->name && r.out.ends_with(sent(*before));
    const bool is_new = name == next->name && r.out.ends_with(sent(*next));
    EXPECT_TRUE(was_old || is_new) << read_file(config) << "\n" << r.out;
    old_login += was_old;
    new_login += is_new;
    if (is_new) next = before;
  }
  std::cout << "[          ] kills over " << span.count() << " us: " << old_login << " left the old login, "
            << new_login << " the new\n";
}

// A logout killed at any moment of its work leaves the login whole (its profile and the token
// the record names, sent as before) or ended (no token sent), never a profile beside a token
// the record does not name: also where the keyring held another login's token, which the
// logout removes. Each round logs in afresh; odd rounds put an earlier copy of the file back
// over bob's login first, so that the keyring holds a token the record does not name.
TEST_F(KeyringProgram, ALogoutKilledAtAnyMomentLeavesTheLoginWholeOrEnded) {
  auto set_up = [&](bool others) {
    ASSERT_EQ(login(ann).status, 0);
    if (!others) return;
    const auto anns = read_file(config);
    ASSERT_EQ(program({"logout"}).status, 0);
    ASSERT_EQ(login(bob).status, 0);
    std::ofstream(config) << anns;
  };
  // How long a logout takes to its end.
  auto logout_for = [&](std::optional<std::chrono::microseconds> kill_after) {
    RunningProgram p(Launch{.program = exe, .args = {"logout"}, .env = current_env()});
    const auto from = std::chrono::steady_clock::now();
    if (kill_after) {
      std::this_thread::sleep_for(*kill_after);
      p.stop(SIGKILL);
    } else {
      EXPECT_TRUE(p.wait_exit().has_value());
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from);
  };
  set_up(true);
  const auto span = logout_for(std::nullopt);
  constexpr int rounds = 30;
  int whole = 0;
  int none_sent = 0;
  for (int i = 0; i < rounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    const bool others = i % 2 == 1;
    (void)program({"logout"});
    set_up(others);
    (void)logout_for(span * (i / 2) / (rounds / 2));
    const auto file = json::parse(read_file(config));
    const std::string name = file.at("auth").value("username", "");
    const auto r = cloud();
    EXPECT_EQ(r.out.find(bob.token), std::string::npos) << "bob's token under " << name << "'s profile\n" << r.out;
    const bool was_whole = !others && name == ann.name && r.out.ends_with(sent(ann));
    const bool sends_none = r.out.find("sent: ") == std::string::npos;
    EXPECT_TRUE(was_whole || sends_none) << read_file(config) << "\n" << r.out;
    whole += was_whole;
    none_sent += sends_none;
  }
  std::cout << "[          ] logout kills over " << span.count() << " us: " << whole << " left the login whole, "
            << none_sent << " one that sends no token\n";
}

}  // namespace login_keyring_e2e_test
}  // namespace zv::cli::testing
