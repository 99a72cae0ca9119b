#pragma once
// The login's lifecycle through the built program, one run at a time as a user runs it, against
// a real Secret Service provider that a test drives through its states: reachable, locked, gone,
// stopped (SIGSTOP: it keeps its bus name and answers nothing), coming back, or no session bus
// at all. The provider is a parameter: gnome-keyring and KeePassXC differ in how a locked store
// looks (a locked item, a collection that lists nothing) and in how they are locked and
// unlocked, and the same table of steps runs against each.

#include <chrono>
#include <expected>
#include <fstream>
#include <functional>
#include <iostream>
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
  // The program that serves, for the table a run prints.
  virtual std::string name() const = 0;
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
  std::string name() const override { return "gnome-keyring"; }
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
  std::string name() const override { return "KeePassXC"; }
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
// What will work, by the state of the store (after the why, in the same line).
inline const std::string start_or_wait =
    "Start it (the keyring or password manager that provides the Secret Service) or wait until it answers, and ";
inline const std::string end_here = "To end the login on this machine, run: zentravoke logout";
inline const std::string other_login =
    "the Secret Service that answers here holds another login's token, not this login's";
inline const std::string log_in_again =
    "Log in again (zentravoke login), or let the Secret Service where the login was made serve and ";
inline const std::string token_unreadable = "The login token cannot be read: ";
// A logout where the store that answers holds another login's token: it is removed, the login
// ends, and its own token may be in the Secret Service that served the login.
inline const std::string ended_elsewhere =
    red("The Secret Service that answers here held another login's token, not this login's, and it is removed: the "
        "login is ended, but its token may remain in the Secret Service that served when the login was made.") +
    red("To remove it, run while that one serves: zentravoke logout (or: secret-tool clear service zentravoke-cli "
        "username token)");
// A session bus address where nothing listens any more, as the program names it.
inline std::string no_bus_at(const std::filesystem::path& socket) {
  return "no D-Bus session bus at unix:path=" + socket.string() + ", which cannot be connected to";
}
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
    if (!bus_gone.empty()) e["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus_gone.string();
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
    std::string also = {};    // when not empty: stands there too
    // The run ends before the store's bound (3 s) was waited out once: it never waited on the
    // store. One that waits reaches the bound whatever the machine's speed.
    bool unwaited = false;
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
  Step with_bus() {
    return Step{"the session bus back", [this] {
                  bus_gone.clear();
                  return ProgramResult{.status = (bus = true) ? 0 : 1};
                }, 0, ""};
  }
  // DBUS_SESSION_BUS_ADDRESS names a bus that no longer exists (a terminal multiplexer that
  // outlived its desktop session): its socket is gone, or is left with nobody listening.
  Step bus_socket_gone(bool socket_left) {
    return Step{socket_left ? "the bus's socket left, nobody listening" : "the bus's socket gone",
                [this, socket_left] {
                  bus_gone = dead_bus_socket(home / (socket_left ? "refused-bus.sock" : "gone-bus.sock"), socket_left);
                  return ProgramResult{.status = bus_gone.empty() ? 1 : 0};
                }, 0, ""};
  }
  // The file as it is now, and put back later: a copy of an earlier login's file restored (from
  // a backup, a dotfiles folder) over a store that holds a later login's token.
  Step keep_config() {
    return Step{"the file kept aside", [this] {
                  kept_config = read_file(config);
                  return ProgramResult{.status = kept_config.empty() ? 1 : 0};
                }, 0, ""};
  }
  Step restore_config() {
    return Step{"the file kept aside put back", [this] {
                  std::ofstream(config) << kept_config;
                  return ProgramResult{.status = 0};
                }, 0, ""};
  }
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
  Step status_unwaited(int code, std::string expected) {
    auto s = status(code, std::move(expected));
    s.unwaited = true;
    return s;
  }
  Step logout(int code, std::string expected) {
    return Step{"logout", [this] { return program({"logout"}); }, code, std::move(expected)};
  }
  Step cloud_step(int code, std::string expected) {
    return Step{"capabilities", [this] { return cloud(); }, code, std::move(expected)};
  }
  // `actionset list` with no login: it says so and sends no token.
  Step token_cloud_not_logged_in() { return token_cloud_refused("Not logged in. Run: zentravoke login"); }
  // `actionset list` that says why it has no token of the login, and sends none.
  Step token_cloud_refused(std::string expected) {
    return Step{"actionset list", [this] { return token_cloud(); }, 1, std::move(expected), "token sent: "};
  }
  // `capabilities` that says why it has no token of the login, and sends none.
  Step cloud_refused(std::string expected) {
    return Step{"capabilities", [this] { return cloud(); }, 1, std::move(expected), "sent: "};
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
  // A session bus address that cannot be connected to is no session bus, and is named: the
  // logout ends the login here as without any bus; back on a bus, the token left is no login.
  std::vector<Row> bus_gone_rows() {
    using namespace store_program;
    std::vector<Row> rows;
    for (bool socket_left : {false, true}) {
      const auto at = no_bus_at(home / (socket_left ? "refused-bus.sock" : "gone-bus.sock"));
      rows.push_back(
          {socket_left ? "the session bus's socket left with nobody listening after the login: no bus, named"
                       : "the session bus's socket gone after the login: no bus, named",
           {login_as(ann), bus_socket_gone(socket_left),
            status(1, red(cannot_tell + unreachable + ": " + at + ". " + end_here)),
            cloud_refused(red(token_unreadable + unreachable + ": " + at + ". " + end_here)),
            logout(1, red("No Secret Service can be reached here (" + at + "): " + ended_here + ".")),
            status(0, not_logged_in), cloud_step(0, not_logged_in), with_bus(), status(0, not_logged_in),
            logout(0, logged_out)}});
    }
    return rows;
  }

  // Each state of the store and the words each gets: what it is, and what will work. Locked:
  // unlock it; gone or not answering: start it or wait; no session bus: a logout ends the login
  // here; another login's token where the login's own should be: log in again, or let the
  // Secret Service that has it serve.
  std::vector<Row> remedy_rows() {
    using namespace store_program;
    const std::string locked = this->locked();
    // The store's own text stands between the two.
    const std::string store_unreachable = "\x1b[31m" + cannot_tell + unreachable;
    const std::string token_unreachable = "\x1b[31m" + token_unreadable + unreachable;
    const std::string kept_unreachable = "\x1b[31m" + kept + unreachable;
    return {
        {"locked: unlock it",
         {login_as(ann), lock(), status(1, red(cannot_tell + locked + ". Unlock it and run: zentravoke status")),
          cloud_refused(red(token_unreadable + locked + ". Unlock it and run the command again.")),
          logout(1, red(kept + locked + ". Unlock it and run: zentravoke logout")), unlock(), logout(0, logged_out)}},
        {"gone: start it or wait",
         {login_as(ann), kill(), words(status(1, store_unreachable), start_or_wait + "run: zentravoke status"),
          words(cloud_refused(token_unreachable), start_or_wait + "run the command again."),
          words(logout(1, kept_unreachable), start_or_wait + "run: zentravoke logout"), back(),
          logout(0, logged_out)}},
        {"not answering (SIGSTOP): start it or wait",
         {login_as(ann), stop(), words(status(1, store_unreachable), start_or_wait + "run: zentravoke status"),
          words(logout(1, kept_unreachable), start_or_wait + "run: zentravoke logout"), cont(),
          logout(0, logged_out)}},
        {"no session bus: nothing to start, a logout ends the login here",
         {login_as(ann), no_bus(), status(1, red(cannot_tell + unreachable + ": " + no_session_bus + ". " + end_here)),
          cloud_refused(red(token_unreadable + unreachable + ": " + no_session_bus + ". " + end_here)),
          logout(1, ended_here), with_bus(), logout(0, logged_out)}},
        {"another login's token where this login's should be: log in again, or let the one that has it serve",
         {login_as(ann), keep_config(), logout(0, logged_out), login_as(bob), restore_config(),
          status(1, red(cannot_tell + other_login + ". " + log_in_again + "run: zentravoke status")),
          cloud_refused(red(token_unreadable + other_login + ". " + log_in_again + "run the command again.")),
          token_cloud_refused(token_unreadable + other_login), logout(1, ended_elsewhere), status(0, not_logged_in),
          logout(0, logged_out)}},
    };
  }
  // A step whose text also says what will work.
  static Step words(Step s, std::string remedy) {
    s.also = std::move(remedy) + "\x1b[39m\n";
    return s;
  }

  // While the record says the store holds no token of the login (its token is in the file), no
  // command waits on the store, however it is.
  std::vector<Row> unwaited_rows() {
    using namespace store_program;
    return {
        {"a login kept in the file, the store stopped: status never waits on it",
         {no_bus(), login_as(ann), with_bus(), stop(), status_unwaited(0, logged_in_as(ann)), cloud_step(0, sent(ann)),
          cont(), logout(0, logged_out), status(0, not_logged_in)}},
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
      bus_gone.clear();
      std::filesystem::remove(config);
      bool last_logout_done = false;
      const int failures_before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      const std::string served_by = provider_names();
      for (const auto& step : row.steps) {
        SCOPED_TRACE(step.what);
        const auto began = std::chrono::steady_clock::now();
        auto r = step.act();
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(r.status, step.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(step.expected), std::string::npos) << r.out << r.err;
        if (!step.absent.empty()) {
          EXPECT_EQ((r.out + r.err).find(step.absent), std::string::npos) << r.out << r.err;
        }
        if (!step.also.empty()) {
          EXPECT_NE((r.out + r.err).find(step.also), std::string::npos) << r.out << r.err;
        }
        if (step.unwaited) {
          EXPECT_LT(took, store_bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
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
      const bool passed =
          ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == failures_before;
      std::cout << "login row | " << served_by << " | " << row.why << " | " << (passed ? "passes" : "FAILS")
                << std::endl;
    }
  }
  // Who serves the rows, as the printed table names it.
  virtual std::string provider_names() const { return provider->name(); }

  // The store's bound on each call, as the program has it.
  static constexpr std::chrono::seconds store_bound{3};

  std::vector<std::unique_ptr<SecretProvider>> providers;
  SecretProvider* provider = nullptr;  // the one that serves
  State state = State::open;
  bool bus = true;
  std::filesystem::path bus_gone;  // when not empty: the session bus address names this dead socket
  std::string kept_config;
};

}  // namespace zv::cli::testing
