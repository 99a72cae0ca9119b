/*
 * Runs gnome-keyring-daemon in a temporary folder on the program bus, and can lock, suspend,
 * resume, kill and restart it. start makes the folder and hands over to start_service, which takes
 * the bus turn, launches the daemon and waits for its name; kill_service ends it, and is also what
 * another peer's turn runs. The folder outlives a kill, so a restarted daemon finds the same
 * keyrings unless fresh emptied them in between.
 */
#include <zv/testkit/private_keyring.hpp>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include "private_bus.hpp"

namespace zv::testkit {

namespace {

namespace fs = std::filesystem;
using private_bus::find_program;

using private_bus::password;
constexpr const char* service_name = private_bus::secrets_name;

}  // namespace

std::optional<std::string> PrivateKeyring::missing_programs() {
  return private_bus::missing({"dbus-daemon", "gnome-keyring-daemon", "gdbus", "secret-tool"},
                              "dbus, gnome-keyring, libglib2.0-bin, libsecret-tools");
}

std::expected<std::unique_ptr<PrivateKeyring>, std::string> PrivateKeyring::start() {
  if (auto missing = missing_programs()) return std::unexpected(*missing);
  std::unique_ptr<PrivateKeyring> k(new PrivateKeyring());
  char tmpl[] = "/tmp/zv-keyring-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return std::unexpected(std::string("mkdtemp failed"));
  k->dir_ = tmpl;
  for (const char* sub : {"home", "data", "runtime"}) fs::create_directories(k->dir_ / sub);
  ::chmod((k->dir_ / "runtime").c_str(), 0700);
  auto address = private_bus::program_bus_address();
  if (!address) return std::unexpected(address.error());
  k->address_ = *address;
  if (auto started = k->start_service(true); !started) return std::unexpected(started.error());
  return k;
}

// shared owns the keyring and the caller gets a bare pointer. On reuse the lambda runs after
// kill_service and before start_service, so the daemon is gone when its data folder is replaced;
// home and runtime stay as they were.
std::expected<PrivateKeyring*, std::string> PrivateKeyring::fresh() {
  static std::unique_ptr<PrivateKeyring> shared;
  return private_bus::fresh(shared, [](PrivateKeyring& k) -> std::expected<void, std::string> {
    std::error_code ec;
    fs::remove_all(k.dir_ / "data", ec);
    fs::create_directories(k.dir_ / "data");
    return {};
  });
}

PrivateKeyring::~PrivateKeyring() {
  // A stopped daemon would not act on the SIGTERM it is sent.
  if (daemon_) (void)continue_service();
  // The registered stop captures this, so it is withdrawn before the members go; otherwise the
  // next peer's turn would call into a destroyed object.
  private_bus::serve_secrets(this, nullptr);
  daemon_.reset();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

Environment PrivateKeyring::environment() const {
  return {{"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", address_}};
}

// The turn comes first: it kills the other peer's service and waits for its name to be free, so
// that the wait at the end does not take the old owner for this daemon.
std::expected<void, std::string> PrivateKeyring::start_service(bool unlock) {
  if (auto turn = private_bus::serve_secrets(this, [this] { return kill_service(); }); !turn)
    return std::unexpected(turn.error());
  Environment env = environment();
  env["HOME"] = (dir_ / "home").string();
  env["XDG_DATA_HOME"] = (dir_ / "data").string();
  env["XDG_RUNTIME_DIR"] = (dir_ / "runtime").string();
  std::vector<std::string> args = {"--foreground", "--components=secrets"};
  // With --unlock the daemon reads the login keyring's password from standard input, so the text
  // is supplied only then.
  if (unlock) args.insert(args.begin(), "--unlock");
  daemon_.emplace(Launch{.program = find_program("gnome-keyring-daemon"),
                         .args = args,
                         .env = env,
                         .in = unlock ? Stream::text(password) : Stream::null(),
                         .stop_signal = SIGTERM});
  if (!daemon_->started()) return std::unexpected(std::string("gnome-keyring-daemon did not start"));
  // Ready once the service's name is owned on the bus.
  if (auto owned = private_bus::wait_owned(environment(), service_name); !owned)
    return std::unexpected("the keyring daemon never owned its bus name: " + owned.error() + daemon_->err());
  return {};
}

// The argument is GVariant text for an array of one object path, which gdbus parses; login is the
// collection that --unlock opens.
std::expected<void, std::string> PrivateKeyring::lock() {
  auto r = private_bus::call(environment(), service_name, "/org/freedesktop/secrets",
                             "org.freedesktop.Secret.Service.Lock", {"[objectpath '/org/freedesktop/secrets/collection/login']"});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Succeeds when no daemon runs, so it can be called twice. The bus drops the name once the killed
// daemon's connection closes, and the caller is held until then. serve_secrets may be running this
// under its lock, so it must not call back there.
std::expected<void, std::string> PrivateKeyring::kill_service() {
  if (!daemon_) return {};
  (void)continue_service();
  daemon_->stop(SIGKILL);
  daemon_.reset();
  const bool released = private_bus::wait_released(environment(), service_name);
  if (!released) return std::unexpected(std::string("the keyring daemon's bus name was never released"));
  return {};
}

// SIGSTOP freezes the daemon with its connection open: it keeps its bus name but answers nothing
// until continue_service.
std::expected<void, std::string> PrivateKeyring::stop_service() {
  if (!daemon_ || !daemon_->signal(SIGSTOP))
    return std::unexpected(std::string("no keyring daemon to stop"));
  return {};
}

std::expected<void, std::string> PrivateKeyring::continue_service() {
  if (!daemon_ || !daemon_->signal(SIGCONT))
    return std::unexpected(std::string("no keyring daemon to let go on"));
  return {};
}

std::expected<void, std::string> PrivateKeyring::store(const std::string& service, const std::string& user,
                                                       const std::string& secret) {
  return private_bus::store(environment(), service, user, secret);
}

std::optional<std::string> PrivateKeyring::lookup(const std::string& service, const std::string& user) {
  return private_bus::lookup(environment(), service, user);
}

// old_ stays empty when the variable was not set, which lets the destructor tell unset from set
// but empty. The change is process-wide, so nested objects must go in reverse order to bring the
// first value back.
SessionBusAt::SessionBusAt(const std::string& address) {
  if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = v;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

SessionBusAt::~SessionBusAt() {
  if (old_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// On failure why_not holds the reason and no bus is chosen. Making a second object empties and
// restarts the same keyring the first one points to.
KeyringForThisProcess::KeyringForThisProcess() {
  auto started = PrivateKeyring::fresh();
  if (!started) {
    why_not = "no real Secret Service to test against: " + started.error();
    return;
  }
  keyring = *started;
  bus.emplace(keyring->bus_address());
}

}  // namespace zv::testkit
