/*
 * Runs the account commands against a stubbed cloud and compares their exit status, their printed
 * text with its colours, the request bodies and what is left in the credential store and the
 * configuration file. The first tests use the fixture's own store, whose reach can be switched
 * off; the AuthKeyring tests use a real Secret Service that is locked, killed and restarted.
 * Commands load the configuration store afresh, so state passes from one step to the next through
 * the credential store and the file, not through an object in memory. The last tests cover the
 * role lookup and the capabilities listing, which depend on the same login.
 */
#include <zv/cli/auth/family.hpp>

#include <deque>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/app/rbac.hpp>
#include <zv/cli/ble/handshake.hpp>
#include <zv/cli/capabilities/family.hpp>
#include <zv/cli/device/family.hpp>

#include <zv/cli/testing/cloud_fixture.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/platform/credentials.hpp>
#include <zv/testkit/file_writes.hpp>
#include <zv/testkit/private_keyring.hpp>

namespace zv::cli::commands::auth {
namespace auth_test {

using namespace zv::cli::commands::testing;
using zv::testkit::Origin;
using zv::testkit::StubReply;

// Tests search the output for this text to prove that the token is not printed. The scripted
// verify-code reply in the login test spells the same value out, so the two must change together.
constexpr const char* secret_token = "tok-SECRET-0123";

// The answers a user types, in order; each question is recorded. Running out of answers is
// what a missing console looks like.
struct TypedAnswers {
  // Held by shared pointer because prompt() hands out a callable that keeps its own copies of the
  // pointers: the login uses up the answers through them, and the test can still read the
  // questions afterwards.
  std::shared_ptr<std::deque<std::string>> answers = std::make_shared<std::deque<std::string>>();
  std::shared_ptr<std::vector<std::string>> questions = std::make_shared<std::vector<std::string>>();
  auth::LinePrompt prompt() const {
    return [a = answers, q = questions](std::string_view question, std::optional<std::string_view>,
                                        std::stop_token) -> std::optional<std::string> {
      // Recorded before the check for an answer, so a question that nobody answers is in the list
      // too.
      q->emplace_back(question);
      if (a->empty()) return std::nullopt;
      auto s = a->front();
      a->pop_front();
      return s;
    };
  }
};

using AuthTest = CloudCommandTest;

TEST(NormalizePhone, DigitsKeptAndChinesePrefixAdded) {
  struct Case { const char* why; const char* typed; const char* expected; };
  // A prefix is added only to exactly 11 digits that start with 1: "+86 158-0000-0000" leaves 13
  // digits and passes through, while "1580000000" has 10 and stays as typed. The literal with the
  // two escaped bytes is split because a hex escape takes in all hex digits that follow it, and
  // the phone number would become part of the escape.
  const Case cases[] = {
      {"11 digits starting with 1 get 86", "15800000000", "8615800000000"},
      {"13 digits with punctuation keep their digits", "+86 158-0000-0000", "8615800000000"},
      {"already prefixed", "8615800000000", "8615800000000"},
      {"ten digits stay", "1580000000", "1580000000"},
      {"11 digits starting with 2 stay", "25800000000", "25800000000"},
      {"no digits", "  ", ""},
      {"other scripts' digits dropped", "\xd9\xa1" "15800000000", "8615800000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(auth::normalize_phone(c.typed), c.expected);
  }
}

TEST_F(AuthTest, StatusTextAndJson) {
  // The store is loaded inside the captured call, as a new run of the program would do, so it sees
  // what the step before left behind.
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, yellow("Not logged in. Run: zentravoke login"));

  log_in(secret_token, "8613800000000", "ann");
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.out, green("Logged in") + cyan("Username: ann") + cyan("Phone:    8613800000000"));
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); }, true);
  EXPECT_EQ(out.out, "{\n  \"logged_in\": true,\n  \"phone\": \"8613800000000\",\n  \"username\": \"ann\"\n}\n");
  // The JSON object carries the profile and a flag, not the token.
  EXPECT_EQ(out.out.find(secret_token), std::string::npos);
}

TEST_F(AuthTest, StatusShowsStoredNamesEscaped) {
  log_in(secret_token, "86138\x1b[2J", "ann\x1b]0;x\x07");
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.out, green("Logged in") + cyan("Username: ann\\u{1b}]0;x\\u{7}") + cyan("Phone:    86138\\u{1b}[2J"));
}

// The token alone decides whether the user is logged in; an empty phone just drops its line from
// the text.
TEST_F(AuthTest, StatusWithTokenButNoPhoneIsLoggedIn) {
  log_in(secret_token, "", "ann");
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.out, green("Logged in") + cyan("Username: ann"));
}

TEST_F(AuthTest, LogoutForgetsTokenAndProfile) {
  log_in(secret_token, "8613800000000", "ann");
  // The sink is in JSON mode here, where the closing "Logged out." is not printed, so the empty
  // output goes with status 0.
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_logout(s, ctx.out()); }, true);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "");
  EXPECT_FALSE(creds->secret("zentravoke-cli", "token").has_value());
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); }, true);
  EXPECT_EQ(out.out, "{\n  \"logged_in\": false,\n  \"phone\": \"\",\n  \"username\": \"\"\n}\n");
  // A logout with nothing left to remove still succeeds, so the command can be repeated.
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_logout(s, ctx.out()); });
  EXPECT_EQ(out.out, green("Logged out."));
}

// The store was there when the login put the token in it and is out of reach at the logout:
// the token would outlive "Logged out.", so the logout fails, keeps the profile that names the
// login, and says what to do; the next logout, with the store back, finishes it.
TEST_F(AuthTest, LogoutFailsWhileTheStoreKeepsTheToken) {
  log_in(secret_token, "8613800000000");
  // Both passes end in a failed logout, which must leave the login whole; that is also what lets
  // the second pass start from the login made before the loop.
  for (bool reachable_at_load : {true, false}) {
    SCOPED_TRACE(reachable_at_load ? "the store went during the command" : "the store was gone before it");
    creds->set_reachable(true);
    auto out = capture([&](Context& ctx) {
      // With true, the load can still read the token and the store goes away between load and
      // logout; with false, the store is already out of reach when the configuration is loaded.
      creds->set_reachable(reachable_at_load);
      auto s = load();
      creds->set_reachable(false);
      return auth::run_logout(s, ctx.out());
    });
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "");
    // Only the start and the end of the message are compared, as the part between them gives the
    // cause and the advice that belongs to it.
    EXPECT_TRUE(out.err.starts_with("\x1b[31mThe login token could not be removed: the credential store cannot be "
                                    "reached"))
        << out.err;
    EXPECT_TRUE(out.err.ends_with(" and run: zentravoke logout\x1b[39m\n")) << out.err;
    EXPECT_EQ(out.err.find(secret_token), std::string::npos);
    EXPECT_EQ(load().config.auth.phoneNumber, "8613800000000") << "the login is not over";
  }
  creds->set_reachable(true);
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_logout(s, ctx.out()); });
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, green("Logged out."));
  EXPECT_FALSE(creds->secret("zentravoke-cli", "token").has_value());
}

TEST_F(AuthTest, LogoutWithoutCredentialStoreRemovesFileToken) {
  creds->set_reachable(false);
  log_in(secret_token, "8613800000000");
  // Shows that the token really went to the file when the store was out of reach; without this the
  // check after the logout would pass on a file that never held it.
  EXPECT_NE(config_text().find(secret_token), std::string::npos);
  capture([&](Context& ctx) { auto s = load(); return auth::run_logout(s, ctx.out()); });
  EXPECT_EQ(config_text().find(secret_token), std::string::npos);
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.out, yellow("Not logged in. Run: zentravoke login"));
}

// ---- against the real Secret Service ---------------------------------------------------------

// gnome-keyring on a private bus stands for the user's keyring: the login's token goes into it,
// and the keyring is then locked (through the service's Lock method) or its daemon killed.
class AuthKeyring : public AuthTest {
 protected:
  void SetUp() override {
    // The pointer is null when no private keyring could be had; the tests are then skipped with
    // the reason instead of failing on a machine without one.
    if (!keyring) GTEST_SKIP() << peer.why_not;
  }
  app::config::ConfigStore load_real() { return app::config::ConfigStore::load(real); }
  // Returns void because the ASSERT macros leave the function they stand in with a plain return.
  void log_in_real() {
    auto s = load_real();
    ASSERT_TRUE(s.set_token(secret_token).has_value());
    ASSERT_TRUE(s.set_profile("ann", "8613800000000").has_value());
    // set_token also succeeds when it has to keep the token in the file, so its result does not
    // tell where the token went. Asking the service directly does, and the tests below depend on
    // the token being in the keyring.
    ASSERT_EQ(keyring->lookup("zentravoke-cli", "token"), secret_token);
  }
  Output logout() {
    return capture([&](Context& ctx) { auto s = load_real(); return auth::run_logout(s, ctx.out()); });
  }
  Output status() {
    return capture([&](Context& ctx) { auto s = load_real(); return auth::run_status(s, ctx.out()); });
  }
  // `device` is no word of the root grammar: its gate answers first, as the program runs it.
  Output run_device(std::vector<std::string> words) {
    // Takes the line apart by hand: {"--json", "device", "register", id} sets the flag, loses its
    // first two words and leaves {"register", id} for the family's own runner.
    const bool json = words.front() == "--json";
    if (json) words.erase(words.begin());
    words.erase(words.begin());
    return run([&]() -> asio::awaitable<int> {
      Context ctx(co_await asio::this_coro::executor, json, "device register");
      auto refused = co_await device::admit(ctx);
      // The gate answers with a status when it refuses, and that ends the command; an empty
      // optional lets it go on.
      if (refused) co_return *refused;
      co_return co_await device::run(words, ctx);
    });
  }

  // Far above what a slow machine needs: only a hang reaches it.
  std::shared_ptr<zv::platform::credentials::CredentialStore> real =
      zv::platform::credentials::make_secret_service_store(std::chrono::seconds(60));
  zv::testkit::KeyringForThisProcess peer;
  // Must stay below `peer`: members are initialised in the order of their declaration, and this
  // one reads from it.
  zv::testkit::PrivateKeyring* keyring = peer.keyring;
};

// A locked keyring can neither give nor lose the token. The logout says so and fails, the file's
// copy gone, the profile kept; `status` and the cloud commands say the keyring is locked, not
// "Not logged in". Once unlocked the login is there again, and the logout finishes it.
TEST_F(AuthKeyring, ALockedKeyringKeepsTheLoginUntilUnlocked) {
  log_in_real();
  ASSERT_TRUE(keyring->lock());
  auto out = logout();
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, red("The login token could not be removed: the keyring \"Login\" is locked. Unlock it and run: "
                         "zentravoke logout"));
  // The failed logout has still cleared the file of the token; what remains is the copy the
  // keyring would not give up, and the profile that names the login.
  EXPECT_EQ(config_text().find(secret_token), std::string::npos);
  EXPECT_EQ(load_real().config.auth.username, "ann");

  out = status();
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, red("Cannot tell whether you are logged in: the keyring \"Login\" is locked. Unlock it and run: "
                         "zentravoke status"));
  // Turns the guard's result into an exit status, since the guard itself prints the error and
  // returns an optional-like token.
  out = capture([&] {
    auto s = load_real();
    return app::cloud_errors::require_login_token(s) ? 0 : 1;
  });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, red("The login token cannot be read: the keyring \"Login\" is locked. Unlock it and run the "
                         "command again."));

  // The restart stands for the user's unlock: the daemon comes back with the keyring open, and the
  // next status reads the token again.
  ASSERT_TRUE(keyring->kill_service());
  ASSERT_TRUE(keyring->start_service(true));
  out = status();
  EXPECT_EQ(out.out, green("Logged in") + cyan("Username: ann") + cyan("Phone:    8613800000000"));
  out = logout();
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, green("Logged out."));
  EXPECT_EQ(keyring->lookup("zentravoke-cli", "token"), std::nullopt);
}

// A Secret Service that has gone (killed, or a password manager closed) still holds the token it
// was given, and gives it back when it starts again: the logout fails until it can remove it.
TEST_F(AuthKeyring, AStoreThatHasGoneKeepsTheLoginUntilItIsBack) {
  log_in_real();
  ASSERT_TRUE(keyring->kill_service());
  auto out = logout();
  EXPECT_EQ(out.status, 1);
  EXPECT_TRUE(out.err.starts_with("\x1b[31mThe login token could not be removed: the credential store cannot be "
                                  "reached"))
      << out.err;
  EXPECT_TRUE(out.err.ends_with("run: zentravoke logout\x1b[39m\n")) << out.err;
  EXPECT_EQ(load_real().config.auth.username, "ann");

  ASSERT_TRUE(keyring->start_service(true));
  // Looks into the service itself before the second logout, to show that the first one neither
  // removed the token nor claimed to.
  EXPECT_EQ(keyring->lookup("zentravoke-cli", "token"), secret_token) << "the token came back with the service";
  out = logout();
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(keyring->lookup("zentravoke-cli", "token"), std::nullopt);
  EXPECT_EQ(status().out, yellow("Not logged in. Run: zentravoke login"));
}

// A login into a locked keyring is refused by the store, which answered: the notice says so
// (not that the store cannot be reached), and the token is kept in the file instead.
TEST_F(AuthKeyring, ALoginIntoALockedKeyringIsRefused) {
  // Locked before any login is made, so the refusal meets a new token and not an older one that is
  // already stored.
  ASSERT_TRUE(keyring->lock());
  auto out = capture([&] {
    auto s = load_real();
    // The refusal is not a failure for the caller: set_token falls back to the file and reports
    // success, and the notice on stderr is the one sign of the change.
    return s.set_token(secret_token) ? 0 : 1;
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(out.err.starts_with("[config] The system credential store refused the login token (the keyring "
                                  "\"Login\" is locked); the login token is kept in "))
      << out.err;
  EXPECT_NE(config_text().find(secret_token), std::string::npos);
  // No username or phone follows, because this test stores a token and no profile.
  EXPECT_EQ(status().out, green("Logged in"));
}

// Every command that needs the login says, while the store keeps the login's token locked or
// cannot be reached, why it cannot read it and what to do, where it once said "Not logged in"
// (or, for the handshake, asked for another key), and fails before it asks the cloud.
TEST_F(AuthKeyring, CommandsThatNeedTheLoginSayWhyTheyCannotReadIt) {
  const std::string locked = "The login token cannot be read: the keyring \"Login\" is locked. Unlock it and run the "
                             "command again.";
  const std::string unreachable_start = "The login token cannot be read: the credential store cannot be reached";
  struct State {
    const char* why;
    std::function<void()> enter;
    const char* code;
    std::string message_end;  // for a store out of reach: what will work
  };
  // Filled by the last state and kept outside the lambda, so the variable stays unset while all
  // the cases of that state run. It is declared before `states` because the lambda there captures
  // it by reference.
  std::optional<ScopedVar> no_bus;
  const State states[] = {
      {"the keyring locked", [&] { ASSERT_TRUE(keyring->lock()); }, "keyring_locked", ""},
      {"the keyring daemon gone", [&] { ASSERT_TRUE(keyring->kill_service()); }, "credential_store_unreachable",
       ". Start it (the keyring or password manager that provides the Secret Service) or wait until it answers, and "
       "run the command again."},
      {"no session bus at all: nothing to start, a logout ends the login here",
       [&] { no_bus.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt); }, "credential_store_unreachable",
       ": no D-Bus session bus. To end the login on this machine, run: zentravoke logout"},
  };
  struct Case {
    const char* why;
    std::vector<std::string> words;
    bool json_out;      // the message comes as the device gate's JSON error on stdout
    // "red" is a marker, not text to expect: it means that the whole message is printed in red.
    // Any other value is put in front of the plain message, as with "Error: " for the BLE
    // commands.
    const char* prefix;  // before the message on stderr
  };
  const Case cases[] = {
      {"the cloud commands' guard", {"games", "hot"}, false, "red"},
      {"the moderators' access check", {"oa", "games", "list"}, false, "red"},
      {"oa status, which reports a missing login with 0", {"oa", "status"}, false, "red"},
      {"capabilities, which would list a guest's commands", {"capabilities"}, false, "red"},
      {"capabilities in JSON", {"--json", "capabilities"}, false, "red"},
      {"the role gate of device", {"device", "register", "00aabbccddeeff11"}, false, "red"},
      {"the role gate of device in JSON", {"--json", "device", "register", "00aabbccddeeff11"}, true, ""},
      {"the account's adapter that the BLE daemon serves", {"ble", "daemon", "start"}, false, "Error: "},
      {"the account's adapter relationships", {"ble", "ondrel", "binding-list"}, false, "Error: "},
      {"a handshake keyed by the login", {"ble", "handshake", "--use-login", "0a00ff0102030405"}, false, "Error: "},
      {"a handshake without a key source", {"ble", "handshake", "0a00ff0102030405"}, false, "Error: "},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.why);
    // The order matters. The bus address comes back first, then the daemon is restarted, which
    // also opens a keyring the last state left locked; only then can the login be stored in it and
    // the new state entered.
    no_bus.reset();
    // After the state that killed the daemon there is nothing left to kill, and the call must
    // still return true for the loop to go on.
    ASSERT_TRUE(keyring->kill_service());
    ASSERT_TRUE(keyring->start_service(true));
    log_in_real();
    state.enter();
    // Taken from the store once the state is entered and checked against the literals first, so
    // the cases below can compare with it and still be tied to a known text.
    const std::string message = load_real().missing_login().message;
    if (std::string_view(state.code) == "keyring_locked") {
      EXPECT_EQ(message, locked);
    } else {
      EXPECT_TRUE(message.starts_with(unreachable_start) && message.ends_with(state.message_end)) << message;
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      // The id at the end of the line is what tells the device cases apart; they go through the
      // gate by hand, the others through the root grammar.
      auto out = c.words.back() == "00aabbccddeeff11" ? run_device(c.words) : run_line(c.words);
      EXPECT_EQ(out.status, 1);
      if (c.json_out) {
        // The object's keys come out in alphabetical order, so the order written here has no
        // effect on the comparison.
        nlohmann::json expected = {{"error", state.code}, {"message", message}, {"ok", false}, {"role", nullptr}};
        EXPECT_EQ(out.out, expected.dump(2) + "\n");
        EXPECT_EQ(out.err, "");
      } else {
        EXPECT_EQ(out.out, "");
        EXPECT_EQ(out.err, std::string_view(c.prefix) == "red" ? red(message) : c.prefix + message + "\n");
      }
    }
    // `status` says it cannot tell, with what to do, and fails.
    auto out = status();
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "");
    // Loaded again for its parts: status builds another sentence from the same cause and puts its
    // own command into the advice.
    const auto missing = load_real().missing_login();
    EXPECT_EQ(out.err, red("Cannot tell whether you are logged in: " + missing.why + ". " +
                           missing.what_works("run: zentravoke status")));
    // The handshake that bonded an adapter says why the account's default stays as it was.
    out = capture([&] {
      auto s = load_real();
      zv::cli::app::output::print_dim_str(ble::handshake::remember_default_device_note(s, "0a00ff0102030405"));
      return 0;
    });
    EXPECT_EQ(out.out, "\x1b[2mSkipping account default BLE device update: the login token cannot be read: " +
                           missing.why + ".\x1b[0m\n");
    // None of the commands may send a request while the token cannot be read, not even one without
    // a login.
    EXPECT_TRUE(stub.requests().empty());
  }
}

// A logout whose configuration file cannot be written leaves the file's token there: it fails,
// with the write's error, and the next logout that can write finishes it.
TEST_F(AuthKeyring, ALogoutThatCannotWriteTheFileFails) {
  // A locked keyring refuses the token, which forces it into the configuration file, the place
  // this test needs it to be.
  ASSERT_TRUE(keyring->lock());
  // A long name makes the file larger than the output lines, which the size limit below must
  // let through to the capture.
  const std::string name(400, 'a');
  // The result of the capture is not used; it keeps the store's notice out of the test's output,
  // and the check of the file below shows whether the login was kept there.
  capture([&] {
    auto s = load_real();
    return s.set_login(secret_token, name, "8613800000000") ? 0 : 1;
  });
  ASSERT_NE(config_text().find(secret_token), std::string::npos);
  Output out;
  {
    // A save fails as on a full disk; what the logout prints is smaller.
    zv::testkit::FileSizeLimit full_disk(300);
    // The username alone takes 400 bytes, so a save must pass the limit of 300, while the two
    // error lines stay below it. The limit ends with this block, before the next logout has to
    // write.
    out = logout();
  }
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "[config] Failed to save config: File too large\n" +
                         red("The configuration file could not be saved; the logout is not complete. Run: zentravoke "
                             "logout"));
  // A failed save must leave the former content readable: the token is still there, and status
  // shows the full name and the phone.
  EXPECT_NE(config_text().find(secret_token), std::string::npos);
  EXPECT_EQ(status().out, green("Logged in") + cyan("Username: " + name) + cyan("Phone:    8613800000000"));
  // The keyring is still locked at this point, yet the logout succeeds, because this login's token
  // was kept in the file and not in the keyring.
  out = logout();
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(config_text().find(secret_token), std::string::npos);
}

// A login while the keyring is locked keeps its token in the file; the older login's token,
// still in the keyring, must not come back in its place once the keyring is unlocked. The
// logout then removes both.
TEST_F(AuthKeyring, ALoginWhileLockedWinsOverTheOlderTokenAfterTheUnlock) {
  log_in_real();
  ASSERT_TRUE(keyring->lock());
  // The same text as the token in the scripted verify-code reply below; the later checks look for
  // it in the file and in a request body.
  const std::string newer = "tok-BOB-4567";
  stub.on_api("/send-code", "{}");
  stub.on_api("/verify-code", R"({"token":"tok-BOB-4567","username":"bob"})");
  TypedAnswers typed;
  *typed.answers = {"15800000001", "1234"};
  // Two answers are enough, the phone and the code. The token in the locked keyring cannot be
  // read, so the login does not find itself logged in and does not ask whether to log in again.
  auto out = run([&]() -> asio::awaitable<int> {
    auto s = load_real();
    co_return co_await auth::run_login(s, typed.prompt(), text_output);
  });
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(out.out.ends_with(green("Logged in as bob"))) << out.out;

  ASSERT_TRUE(keyring->kill_service());
  ASSERT_TRUE(keyring->start_service(true));
  // A precondition: if the older token were gone, the next checks would pass without showing which
  // of the two wins.
  ASSERT_EQ(keyring->lookup("zentravoke-cli", "token"), secret_token) << "the older token is back in reach";
  EXPECT_EQ(load_real().token(), newer);
  EXPECT_EQ(status().out, green("Logged in") + cyan("Username: bob") + cyan("Phone:    8615800000001"));
  stub.on_api("/get-user-role", R"({"role":"guest"})");
  // Shows the choice from the cloud's side as well: the role request must carry the newer token
  // together with the newer phone.
  out = run_line({"capabilities"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(stub.requests_to(Origin::api, "/get-user-role").at(0).body,
            R"({"phoneNumber":"8615800000001","token":"tok-BOB-4567"})");

  // Two copies have to go, the older one from the keyring and the newer one from the file;
  // removing just one would bring a login back at the next load.
  out = logout();
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(keyring->lookup("zentravoke-cli", "token"), std::nullopt);
  EXPECT_EQ(config_text().find(newer), std::string::npos);
  EXPECT_EQ(status().out, yellow("Not logged in. Run: zentravoke login"));
}

TEST_F(AuthTest, LoginStoresTokenAndProfileWithExactBodies) {
  stub.on_api("/send-code", "{}");
  // The replies are given in order. " 1111 " is trimmed, sent as 1111 and refused with 402, which
  // makes the login ask for the code again; 2222 then gets the token. The username in that reply
  // is empty, so the closing line names the phone instead.
  stub.script(Origin::api, "/verify-code",
              {StubReply{.status = 402, .body = "wrong"},
               StubReply{.status = 200, .body = R"({"token":"tok-SECRET-0123","username":"","message":"ok"})"}});
  TypedAnswers typed;
  *typed.answers = {"15800000000", " 1111 ", "2222"};
  auto out = run([&]() -> asio::awaitable<int> {
    auto s = load();
    co_return co_await auth::run_login(s, typed.prompt(), text_output);
  });
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, dim("Using phone number: 8615800000000") + cyan("Sending verification code...") +
                         green("Verification code sent.") + yellow("Invalid verification code. Please try again.") +
                         green("Logged in as 8615800000000"));
  EXPECT_EQ(out.out.find(secret_token), std::string::npos);
  EXPECT_EQ(out.err.find(secret_token), std::string::npos);
  auto sent = stub.requests_to(Origin::api, "/send-code");
  // A refused code asks for another one without sending a new message, so one send goes with two
  // verifications.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"phoneNumber":"8615800000000"})");
  auto verified = stub.requests_to(Origin::api, "/verify-code");
  ASSERT_EQ(verified.size(), 2u);
  // The whole body is compared as text, so the order of the fields and the fixed region and
  // platform are part of the check.
  EXPECT_EQ(verified[0].body,
            R"({"phoneNumber":"8615800000000","verificationCode":"1111","region":"CN","platform":"cli"})");
  EXPECT_EQ(creds->secret("zentravoke-cli", "token"), secret_token);
  auto s = load();
  EXPECT_EQ(s.config.auth.phoneNumber, "8615800000000");
}

TEST_F(AuthTest, LoginFailures) {
  struct Case {
    const char* why;
    std::vector<std::string> answers;  // running out = no console
    // Left empty for the case without a console, where the login ends at the phone question and
    // sends nothing.
    StubReply send;
    std::string err;
  };
  const Case cases[] = {
      {"no console: the phone answer is empty", {}, {}, red("Phone number is required.")},
      {"code rate limit", {"8615800000000"}, StubReply{.status = 429, .body = "slow"},
       red("Too many requests. Please wait 60 seconds before requesting another code.")},
      {"other failure uses the common message", {"8615800000000"}, StubReply{.status = 500, .body = "boom"},
       red("API error (500): boom")},
      {"spaces-only code", {"8615800000000", "   "}, StubReply{.body = "{}"}, red("Verification code is required.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Set again for each case, so the reply of the case before does not carry over.
    stub.on(Origin::api, "/send-code", c.send);
    TypedAnswers typed;
    typed.answers->assign(c.answers.begin(), c.answers.end());
    auto out = run([&]() -> asio::awaitable<int> {
      auto s = load();
      co_return co_await auth::run_login(s, typed.prompt(), text_output);
    });
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err, c.err);
    // None of these endings comes after a verified code, so no token may have been stored.
    EXPECT_FALSE(creds->secret("zentravoke-cli", "token").has_value());
  }
}

TEST_F(AuthTest, ReloginNeedsExactlyY) {
  log_in("old-token", "8613800000000", "ann");
  // "yes" is refused because the lower-cased answer must equal "y" as a whole, and an empty answer
  // counts as a no. Declining is not an error: the status is 0.
  for (const char* answer : {"yes", ""}) {
    TypedAnswers typed;
    typed.answers->push_back(answer);
    auto out = run([&]() -> asio::awaitable<int> {
      auto s = load();
      co_return co_await auth::run_login(s, typed.prompt(), text_output);
    });
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, dim("Aborted."));
    EXPECT_EQ(typed.questions->at(0), "Already logged in as ann. Log in again? [y/N]");
  }
  // The question comes before any request, so a declined login costs no verification code and
  // leaves the old token in place.
  EXPECT_EQ(stub.calls(Origin::api, "/send-code"), 0u);
  EXPECT_EQ(creds->secret("zentravoke-cli", "token"), "old-token");
}

TEST_F(AuthTest, ChangeUsername) {
  // Without a login the command stops at the token guard; no reply is scripted yet because none is
  // needed.
  auto out = run([&]() -> asio::awaitable<int> {
    auto s = load();
    profile::Username args{"bob"};
    co_return co_await auth::run_change_username(s, args, text_output);
  });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, red("Not logged in. Run: zentravoke login"));

  log_in(secret_token, "8613800000000", "ann");
  // The first attempt gets 402, which this endpoint uses for a name already taken, and the second
  // one succeeds.
  stub.script(Origin::api, "/change-username", {StubReply{.status = 402, .body = "taken"}, StubReply{.body = "{}"}});
  out = run([&]() -> asio::awaitable<int> {
    auto s = load();
    profile::Username args{" bob "};
    co_return co_await auth::run_change_username(s, args, text_output);
  });
  EXPECT_EQ(out.err, red("That username is already taken. Please choose another."));
  out = run([&]() -> asio::awaitable<int> {
    auto s = load();
    profile::Username args{" bob "};
    co_return co_await auth::run_change_username(s, args, text_output);
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, green("Username changed to:  bob "));
  // The name keeps its spaces all the way: " bob " is sent, printed and stored as it was given,
  // unlike the phone and the code in the login.
  EXPECT_EQ(stub.requests_to(Origin::api, "/change-username").back().body,
            R"({"token":"tok-SECRET-0123","newUsername":" bob "})");
  EXPECT_EQ(load().config.auth.username, " bob ");
}

// ---- roles and capabilities ----------------------------------------------------------------

TEST(ParseRole, TrimsAndLowerCases) {
  using app::rbac::RoleKind;
  EXPECT_EQ(app::rbac::parse_role(" Admin ").kind, RoleKind::Admin);
  // No prefix match: "administrator" is not admin but an unknown role, kept under its lower-cased
  // name. Blank text, by contrast, counts as guest.
  EXPECT_EQ(app::rbac::parse_role("ADMINISTRATOR"), (app::rbac::Role{RoleKind::Other, "administrator"}));
  EXPECT_EQ(app::rbac::parse_role("").kind, RoleKind::Guest);
  EXPECT_EQ(app::rbac::parse_role("  ").kind, RoleKind::Guest);
  EXPECT_EQ(app::rbac::display_name(app::rbac::parse_role("Owner")), "owner");
  EXPECT_EQ(capabilities::hidden_commands_for_role(app::rbac::parse_role("developer")).size(), 9u);
  EXPECT_EQ(capabilities::hidden_commands_for_role(app::rbac::parse_role("admin")).back(), "device register");
}

TEST_F(AuthTest, RoleLookupCases) {
  struct Case {
    const char* why;
    std::vector<StubReply> role_replies;
    std::vector<StubReply> refresh_replies;
    // The phone, whether the user is logged in, the role with its name if unknown, and the
    // lookup's error if there was one, in that order.
    app::rbac::RoleLookup expected;
    std::size_t refreshes;
  };
  const std::string phone = "8613800000000";
  // In "expired twice" one scripted reply has to serve both role requests. The first expired
  // answer leads to a refresh, the second request carries the new token, and a second expired
  // answer is final, so the lookup cannot loop. A refresh that fails keeps the role expired and
  // adds its own error.
  const Case cases[] = {
      {"admin in capitals",
       {StubReply{.body = R"({"role":" ADMIN "})"}},
       {},
       {phone, true, {app::rbac::RoleKind::Admin, {}}, std::nullopt},
       0},
      {"401 is no refresh",
       {StubReply{.status = 401, .body = "x"}},
       {},
       {phone, true, {app::rbac::RoleKind::Guest, {}}, "status_401"},
       0},
      {"undecodable answer",
       {StubReply{.body = "not json"}},
       {},
       {phone, true, {app::rbac::RoleKind::Guest, {}}, "network"},
       0},
      {"expired twice: one refresh",
       {StubReply{.body = R"({"role":"expired"})"}},
       {StubReply{.body = R"({"token":"fresh"})"}},
       {phone, true, {app::rbac::RoleKind::Expired, {}}, std::nullopt},
       1},
      {"refresh fails",
       {StubReply{.body = R"({"role":"expired"})"}},
       {StubReply{.status = 500}},
       {phone, true, {app::rbac::RoleKind::Expired, {}}, "status_500"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    log_in("tok-1", phone);
    // Makes the counts and the positions below belong to this case alone.
    stub.clear_requests();
    stub.script(Origin::api, "/get-user-role", c.role_replies);
    if (!c.refresh_replies.empty()) stub.script(Origin::api, "/refresh-token", c.refresh_replies);
    app::rbac::RoleLookup got;
    run([&]() -> asio::awaitable<int> {
      auto s = load();
      got = co_await app::rbac::lookup_role(s);
      co_return 0;
    });
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(stub.calls(Origin::api, "/refresh-token"), c.refreshes);
    EXPECT_EQ(stub.requests_to(Origin::api, "/get-user-role").at(0).body,
              R"({"phoneNumber":"8613800000000","token":"tok-1"})");
    // True just for the case whose refresh succeeds: the new token must be stored, and the
    // repeated role request must use it.
    if (c.refreshes == 1 && !c.expected.role_lookup_error) {
      EXPECT_EQ(creds->secret("zentravoke-cli", "token"), "fresh");
      EXPECT_EQ(stub.requests_to(Origin::api, "/get-user-role").at(1).body,
                R"({"phoneNumber":"8613800000000","token":"fresh"})");
    }
  }
}

TEST_F(AuthTest, CapabilitiesTextAndJson) {
  auto caps = [&](bool json) {
    return run([&]() -> asio::awaitable<int> {
      auto s = load();
      const zv::cli::app::output::Sink sink(json);
      co_return co_await capabilities::run_capabilities(s, sink);
    });
  };
  // Built from the command list itself, so the text checks follow a change of the list; the JSON
  // text at the end spells the names out and has to be updated by hand.
  std::string public_text = cyan("Public commands:");
  for (auto p : capabilities::PUBLIC_COMMANDS) public_text += dim("  " + std::string(p));

  auto out = caps(false);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, public_text + yellow("Not logged in. Run: zentravoke login"));
  out = caps(true);
  auto j = nlohmann::json::parse(out.out);
  EXPECT_EQ(j["logged_in"], false);
  EXPECT_EQ(j["role"], "guest");
  EXPECT_TRUE(j["phone"].is_null());
  EXPECT_TRUE(j["role_lookup_error"].is_null());
  EXPECT_EQ(j["hidden_commands"], nlohmann::json::array());
  EXPECT_EQ(j["public_commands"].size(), 15u);
  // Without a login there is no role to ask for, and neither form of the command may have sent a
  // request.
  EXPECT_EQ(stub.calls(Origin::api, "/get-user-role"), 0u);

  // A token without a phone cannot be looked up: the text treats the user as not logged in and
  // gives missing_phone as the reason.
  log_in(secret_token, "", "ann");
  out = caps(false);
  EXPECT_EQ(out.out, public_text + yellow("Not logged in. Run: zentravoke login") +
                         yellow("Could not refresh role capabilities (missing_phone)."));

  log_in(secret_token, "8613800000000", "ann");
  stub.on_api("/get-user-role", R"({"role":"moderator"})");
  out = caps(false);
  EXPECT_EQ(out.out, public_text + cyan("Role: moderator") + cyan("Authorized hidden commands:") + dim("  oa"));
  out = caps(true);
  // Compared as one text to fix the indentation and the order of the keys and the commands, which
  // the parsed checks above do not see.
  EXPECT_EQ(out.out,
            "{\n  \"hidden_commands\": [\n    \"oa\"\n  ],\n  \"logged_in\": true,\n  \"phone\": \"8613800000000\",\n"
            "  \"public_commands\": [\n    \"login\",\n    \"logout\",\n    \"status\",\n    \"profile\",\n"
            "    \"actionset\",\n    \"community\",\n    \"game-skills\",\n    \"games\",\n    \"my-games\",\n"
            "    \"doctor\",\n    \"ondrel\",\n    \"ble\",\n    \"joycon\",\n    \"config\",\n    \"capabilities\"\n"
            "  ],\n  \"role\": \"moderator\",\n  \"role_lookup_error\": null\n}\n");
  EXPECT_EQ(out.out.find(secret_token), std::string::npos);
}

}  // namespace auth_test
}  // namespace zv::cli::commands::auth
