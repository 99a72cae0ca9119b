#pragma once
// The login's lifecycle through the built program, one run at a time as a user runs it, against
// a real Secret Service provider that a test drives through its states: reachable, locked, gone,
// stopped (SIGSTOP: it keeps its bus name and answers nothing), coming back, or no session bus
// at all. The provider is a parameter: gnome-keyring and KeePassXC differ in how a locked store
// looks (a locked item, a collection that lists nothing) and in how they are locked and
// unlocked, and the same table of steps runs against each.

#include <expected>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/testkit/private_keepassxc.hpp>
#include <zv/testkit/private_keyring.hpp>

#include "cloud_program.hpp"

namespace zv::cli::testing {

// What a table needs of a provider: its bus, the name its locked collection goes by, and a way
// into each state.
class SecretProvider {
 public:
  using Done = std::expected<void, std::string>;
  virtual ~SecretProvider() = default;
  virtual const std::string& bus_address() const = 0;
  // The collection's label, as the program names it in "the keyring "…" is locked".
  virtual std::string label() const = 0;
  // Started again on an empty store, unlocked: a row begins with nothing of an earlier row's,
  // not even a removal the provider had not saved before it was killed.
  virtual Done reset() = 0;
  virtual Done lock() = 0;
  virtual Done unlock() = 0;
  virtual Done kill() = 0;
  virtual Done start(bool unlocked) = 0;
  virtual Done stop() = 0;
  virtual Done resume() = 0;
  virtual std::optional<std::string> lookup(const std::string& service, const std::string& user) = 0;
};

// gnome-keyring: the Secret Service's own Lock; an unlock is a new session's start.
class KeyringProvider final : public SecretProvider {
 public:
  explicit KeyringProvider(zv::testkit::PrivateKeyring& k) : k_(k) {}
  const std::string& bus_address() const override { return k_.bus_address(); }
  std::string label() const override { return "Login"; }
  Done reset() override {
    auto r = zv::testkit::PrivateKeyring::fresh();
    return r ? Done{} : Done{std::unexpected(r.error())};
  }
  Done lock() override { return k_.lock(); }
  Done unlock() override {
    if (auto killed = k_.kill_service(); !killed) return killed;
    return k_.start_service(true);
  }
  Done kill() override { return k_.kill_service(); }
  Done start(bool unlocked) override { return k_.start_service(unlocked); }
  Done stop() override { return k_.stop_service(); }
  Done resume() override { return k_.continue_service(); }
  std::optional<std::string> lookup(const std::string& s, const std::string& u) override { return k_.lookup(s, u); }

 private:
  zv::testkit::PrivateKeyring& k_;
};

// KeePassXC: locked and unlocked through its own methods, its database's name the label.
class KeePassXCProvider final : public SecretProvider {
 public:
  explicit KeePassXCProvider(zv::testkit::PrivateKeePassXC& k) : k_(k) {}
  const std::string& bus_address() const override { return k_.bus_address(); }
  std::string label() const override { return zv::testkit::PrivateKeePassXC::database_name; }
  Done reset() override {
    auto r = zv::testkit::PrivateKeePassXC::fresh();
    return r ? Done{} : Done{std::unexpected(r.error())};
  }
  Done lock() override { return k_.lock(); }
  Done unlock() override { return k_.unlock(); }
  // It saves a change a moment after it acknowledged it, and a kill in between loses the
  // change: a row would then race the save. The kill comes once the file holds what it lists,
  // and after a lock, which saves.
  Done kill() override {
    if (auto written = k_.wait_saved(); !written) return written;
    if (auto saved = k_.lock(); !saved) return saved;
    return k_.kill_service();
  }
  Done start(bool unlocked) override { return k_.start_service(unlocked); }
  Done stop() override { return k_.pause_service(); }
  Done resume() override { return k_.resume_service(); }
  std::optional<std::string> lookup(const std::string& s, const std::string& u) override { return k_.lookup(s, u); }

 private:
  zv::testkit::PrivateKeePassXC& k_;
};

namespace store_program {

struct Account {
  std::string name;
  std::string phone;
  std::string token;
};
inline const Account ann{"ann", "8613800000001", "tok-ANN-0001"};
inline const Account bob{"bob", "8613800000002", "tok-BOB-0002"};

inline const std::string logged_out = green("Logged out.");
inline const std::string not_logged_in = yellow("Not logged in. Run: zentravoke login");
inline const std::string cannot_tell = "Cannot tell whether you are logged in: ";
inline const std::string unreachable = "the credential store cannot be reached";
inline const std::string kept = "The login token could not be removed: ";
inline const std::string no_session_bus = "no D-Bus session bus";
// A logout on a machine without any Secret Service: the login ends here, the token may be left
// where the login was made.
inline const std::string ended_here =
    "the login is ended on this machine, but its token may remain in the Secret Service of the session or machine "
    "where the login was made";
inline std::string logged_in_as(const Account& a) {
  return green("Logged in") + cyan("Username: " + a.name) + cyan("Phone:    " + a.phone);
}
inline std::string sent(const Account& a) {
  return "sent: " + json{{"phoneNumber", a.phone}, {"token", a.token}}.dump() + "\n";
}

}  // namespace store_program

class StoreProgram : public CloudProgram {
 protected:
  using Account = store_program::Account;
  // Where the steps of a row have left the provider.
  enum class State { open, locked, stopped, gone };

  // Points the program at `p`, which serves from here on; SetUp of a provider's fixture calls
  // it once the provider runs. Providers used in turn share the test program's bus.
  void use(std::unique_ptr<SecretProvider> p) {
    provider = p.get();
    providers.push_back(std::move(p));
    env["DBUS_SESSION_BUS_ADDRESS"] = provider->bus_address();
    stub.on_api("/send-code", "{}");
    stub.on_api("/get-user-role", R"({"role":"guest"})");
  }
  // A provider left stopped would hang the next test's start.
  void TearDown() override {
    if (provider) (void)provider->resume();
  }

  // No output may carry a token.
  ProgramResult clean(ProgramResult r) {
    for (const auto* a : {&store_program::ann, &store_program::bob}) {
      EXPECT_EQ(r.out.find(a->token), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(a->token), std::string::npos) << r.err;
    }
    return r;
  }
  ProgramResult program(std::vector<std::string> args) { return clean(run_program(exe, args, current_env())); }
  std::map<std::string, std::string> current_env() const {
    auto e = env;
    if (!bus) e.erase("DBUS_SESSION_BUS_ADDRESS");
    return e;
  }
  // A login as the user types it; `again` when the program is to ask first whether to log in
  // again (it knows a login's token).
  std::vector<zv::testkit::Prompt> dialogue(const Account& a, bool again) {
    stub.on_api("/verify-code", json{{"token", a.token}, {"username", a.name}}.dump());
    std::vector<zv::testkit::Prompt> d;
    if (again) d.push_back({"Log in again? [y/N]", "y"});
    d.push_back({"Phone number", a.phone});
    d.push_back({"Enter verification code", "1"});
    return d;
  }
  ProgramResult login(const Account& a, bool again = false) {
    auto d = dialogue(a, again);
    return clean(zv::testkit::run_with_console({.program = exe, .args = {"login"}, .env = current_env()}, d));
  }
  // A cloud command that needs the login; its output, and then the token the cloud was sent.
  ProgramResult cloud() {
    stub.clear_requests();
    auto r = program({"capabilities"});
    for (const auto& req : stub.requests_to(Origin::api, "/get-user-role")) r.out += "sent: " + req.body + "\n";
    return r;
  }
  // A cloud command that needs the token and no phone number; its output, and then whose token
  // reached the cloud.
  ProgramResult token_cloud() {
    stub.clear_requests();
    auto r = program({"actionset", "list"});
    for (const auto& req : stub.requests()) {
      for (const auto* a : {&store_program::ann, &store_program::bob}) {
        bool carried = req.body.find(a->token) != std::string::npos;
        for (const auto& [name, value] : req.headers) carried = carried || value.find(a->token) != std::string::npos;
        if (carried) r.out += "token sent: " + a->name + "\n";
      }
    }
    return r;
  }
  std::optional<std::string> in_store() { return provider->lookup("zentravoke-cli", "token"); }
  std::string locked() const { return "the keyring \"" + provider->label() + "\" is locked"; }

  // One run of the program or one change of the provider's state; what it should end with.
  struct Step {
    const char* what;
    std::function<ProgramResult()> act;
    int status;
    std::string expected;  // stands in stdout + stderr
    std::string absent = {};  // when not empty: stands nowhere in them
  };
  struct Row {
    std::string why;
    std::vector<Step> steps;
  };

  // The vocabulary of the tables.
  Step change(const char* what, State to, std::function<SecretProvider::Done()> how) {
    return Step{what, [this, to, how] {
                  auto done = how();
                  if (done) state = to;
                  return ProgramResult{.status = done ? 0 : 1, .err = done ? "" : done.error()};
                }, 0, ""};
  }
  Step lock() { return change("lock the store", State::locked, [this] { return provider->lock(); }); }
  Step unlock() { return change("unlock it", State::open, [this] { return provider->unlock(); }); }
  Step kill() { return change("kill the provider", State::gone, [this] { return provider->kill(); }); }
  Step back() { return change("start it again, unlocked", State::open, [this] { return provider->start(true); }); }
  Step back_locked() {
    return change("start it again, locked", State::locked, [this] { return provider->start(false); });
  }
  Step restart() {
    return change("restart it, unlocked", State::open, [this] {
      auto killed = provider->kill();
      return killed ? provider->start(true) : killed;
    });
  }
  Step stop() { return change("SIGSTOP the provider", State::stopped, [this] { return provider->stop(); }); }
  Step cont() { return change("SIGCONT it", State::open, [this] { return provider->resume(); }); }
  Step no_bus() {
    return Step{"no session bus", [this] { return ProgramResult{.status = (bus = false) ? 1 : 0}; }, 0, ""};
  }
  Step with_bus() { return Step{"the session bus back", [this] { return ProgramResult{.status = (bus = true) ? 0 : 1}; }, 0, ""}; }
  // The other provider serves instead, on what it held when it stopped: the one serving goes
  // as a kill goes (KeePassXC saves first), and the next starts unlocked.
  Step serve(SecretProvider& next, const char* what) {
    return change(what, State::open, [this, &next]() -> SecretProvider::Done {
      if (&next == provider) return {};
      if (auto gone = provider->kill(); !gone) return gone;
      provider = &next;
      return next.start(true);
    });
  }
  // config.json as written by hand, or by an earlier version.
  Step write_config(const char* what, std::string text) {
    return Step{what, [this, text] {
                  std::filesystem::create_directories(config.parent_path());
                  std::ofstream(config) << text;
                  return ProgramResult{.status = 0};
                }, 0, ""};
  }
  // What the record says the store may hold, changed by hand in the file the program left.
  Step record_by_hand(json value) {
    return Step{"the record changed by hand", [this, value] {
                  auto file = json::parse(read_file(config));
                  file["auth"]["storeMayHoldToken"] = value;
                  std::ofstream(config) << file.dump(2);
                  return ProgramResult{.status = 0};
                }, 0, ""};
  }
  Step login_as(const Account& a, bool again = false) {
    return Step{again ? "login again" : "login", [this, &a, again] { return login(a, again); }, 0,
                green("Logged in as " + a.name)};
  }
  Step status(int code, std::string expected) {
    return Step{"status", [this] { return program({"status"}); }, code, std::move(expected)};
  }
  Step logout(int code, std::string expected) {
    return Step{"logout", [this] { return program({"logout"}); }, code, std::move(expected)};
  }
  Step cloud_step(int code, std::string expected) {
    return Step{"capabilities", [this] { return cloud(); }, code, std::move(expected)};
  }
  // `actionset list` with no login: it says so and sends no token.
  Step token_cloud_not_logged_in() {
    return Step{"actionset list", [this] { return token_cloud(); }, 1, "Not logged in. Run: zentravoke login",
                "token sent: "};
  }

  // The rows that read the same for every provider.
  std::vector<Row> reachable_rows() {
    using namespace store_program;
    return {
        {"reachable",
         {login_as(ann), status(0, logged_in_as(ann)), cloud_step(0, sent(ann)), logout(0, logged_out),
          status(0, not_logged_in), cloud_step(0, not_logged_in)}},
        {"logged in again over a reachable login",
         {login_as(ann), login_as(bob, true), status(0, logged_in_as(bob)), cloud_step(0, sent(bob)),
          logout(0, logged_out)}},
    };
  }
  std::vector<Row> gone_rows() {
    using namespace store_program;
    return {
        {"gone after the login",
         {login_as(ann), kill(), status(1, cannot_tell + unreachable), cloud_step(1, unreachable),
          logout(1, kept + unreachable), back(), status(0, logged_in_as(ann)), logout(0, logged_out)}},
        {"gone at the second login, still gone at the logout, then coming back",
         {login_as(ann), kill(), login_as(bob), status(0, logged_in_as(bob)), logout(1, kept + unreachable), back(),
          status(0, logged_in_as(bob)), cloud_step(0, sent(bob)), logout(0, logged_out), status(0, not_logged_in)}},
        {"logged out, then the store gone: nothing is held",
         {login_as(ann), logout(0, logged_out), kill(), status(0, not_logged_in), cloud_step(0, not_logged_in),
          logout(0, logged_out)}},
    };
  }
  std::vector<Row> stopped_rows() {
    using namespace store_program;
    return {
        {"stopped after the login",
         {login_as(ann), stop(), status(1, cannot_tell + unreachable), cloud_step(1, unreachable),
          logout(1, kept + unreachable), cont(), status(0, logged_in_as(ann)), logout(0, logged_out)}},
        {"stopped at the second login",
         {login_as(ann), stop(), login_as(bob), logout(1, kept + unreachable), cont(), status(0, logged_in_as(bob)),
          cloud_step(0, sent(bob)), logout(0, logged_out)}},
    };
  }

  // The rows of a record that says the store holds none of our tokens, while it holds one: a
  // record set so by hand, a file of an earlier version whose login kept its token in the file.
  std::vector<Row> record_rows() {
    using namespace store_program;
    const std::string older_file = json{{"auth", {{"phoneNumber", ann.phone}, {"username", ann.name}, {"token", ann.token}}}}.dump(2);
    return {
        {"the record set to false by hand: the store's token is no login, and a logout removes it",
         {login_as(ann), record_by_hand(false), status(0, not_logged_in), cloud_step(0, not_logged_in),
          token_cloud_not_logged_in(), logout(0, logged_out), status(0, not_logged_in)}},
        {"the record set to false by hand: a login replaces the store's token",
         {login_as(ann), record_by_hand(false), login_as(bob), status(0, logged_in_as(bob)), cloud_step(0, sent(bob)),
          logout(0, logged_out)}},
        {"an older file whose token is in the file, over a store that holds an even older login's",
         {login_as(bob), write_config("an older version's file of ann's login", older_file),
          status(0, logged_in_as(ann)), cloud_step(0, sent(ann)), logout(0, logged_out), status(0, not_logged_in),
          cloud_step(0, not_logged_in)}},
    };
  }
  // Without any session bus, no Secret Service can be reached: the logout ends the login on this
  // machine and says that the store where it was made may keep the token (status 1); back on
  // the bus, that token is no login, and a logout removes it.
  std::vector<Row> no_bus_rows() {
    using namespace store_program;
    const std::string copied = json{{"auth", {{"phoneNumber", ann.phone}, {"username", ann.name}}}}.dump(2);
    return {
        {"no session bus after the login",
         {login_as(ann), no_bus(), status(1, cannot_tell + unreachable + ": " + no_session_bus), cloud_step(1, unreachable),
          logout(1, ended_here), status(0, not_logged_in), cloud_step(0, not_logged_in), with_bus(),
          status(0, not_logged_in), cloud_step(0, not_logged_in), logout(0, logged_out)}},
        {"no session bus ever: the token only ever in the file",
         {no_bus(), login_as(ann), status(0, logged_in_as(ann)), logout(0, logged_out), status(0, not_logged_in),
          with_bus()}},
        {"no session bus, a file copied from a machine whose store holds the token",
         {no_bus(), write_config("a file of another machine's login", copied),
          status(1, cannot_tell + unreachable + ": " + no_session_bus), logout(1, ended_here), status(0, not_logged_in),
          logout(0, logged_out), with_bus(), status(0, not_logged_in)}},
    };
  }

  // Where a row begins: the provider empty, reachable and unlocked.
  virtual SecretProvider::Done begin_row() { return provider->reset(); }
  // Once a logout said it was done: nothing of ours is left in the store that serves.
  virtual void expect_no_token_left() { EXPECT_EQ(in_store(), std::nullopt); }

  // Each row from a reachable, unlocked provider and no configuration. Once a row is done the
  // provider is made to answer, unlocked, again: a logout that said it was done has left nothing
  // of ours behind, in the store or in the file.
  void run_rows(const std::vector<Row>& rows, const std::vector<Row>& more = {}) {
    std::vector<Row> all = rows;
    all.insert(all.end(), more.begin(), more.end());
    for (const auto& row : all) {
      SCOPED_TRACE(row.why);
      ASSERT_TRUE(begin_row());
      state = State::open;
      bus = true;
      std::filesystem::remove(config);
      bool last_logout_done = false;
      for (const auto& step : row.steps) {
        SCOPED_TRACE(step.what);
        auto r = step.act();
        EXPECT_EQ(r.status, step.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(step.expected), std::string::npos) << r.out << r.err;
        if (!step.absent.empty()) {
          EXPECT_EQ((r.out + r.err).find(step.absent), std::string::npos) << r.out << r.err;
        }
        if (std::string_view(step.what) == "logout") last_logout_done = r.status == 0;
      }
      if (state == State::stopped) {
        ASSERT_TRUE(provider->resume());
      } else if (state == State::gone) {
        ASSERT_TRUE(provider->start(true));
      } else if (state == State::locked) {
        ASSERT_TRUE(provider->unlock());
      }
      state = State::open;
      if (last_logout_done) {
        expect_no_token_left();
        EXPECT_EQ(read_file(config).find("tok-"), std::string::npos) << read_file(config);
      }
    }
  }

  std::vector<std::unique_ptr<SecretProvider>> providers;
  SecretProvider* provider = nullptr;  // the one that serves
  State state = State::open;
  bool bus = true;
};

}  // namespace zv::cli::testing
