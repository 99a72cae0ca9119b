#include <zv/testkit/private_keyring.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <fstream>

#include <zv/testkit/patience.hpp>

namespace zv::testkit {

namespace {

namespace fs = std::filesystem;

constexpr const char* password = "zv-test-password";
constexpr const char* service_name = "org.freedesktop.secrets";

// A program found as the shell finds it; empty when it is not installed.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? std::string(path) + ":/usr/bin" : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const auto candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

constexpr const char* programs[] = {"dbus-daemon", "gnome-keyring-daemon", "gdbus", "secret-tool"};

}  // namespace

std::optional<std::string> PrivateKeyring::missing_programs() {
  std::string missing;
  for (const char* p : programs)
    if (find_program(p).empty()) missing += std::string(missing.empty() ? "" : ", ") + p;
  if (missing.empty()) return std::nullopt;
  return "not installed: " + missing + " (Debian packages dbus, gnome-keyring, libglib2.0-bin, libsecret-tools)";
}

std::expected<std::unique_ptr<PrivateKeyring>, std::string> PrivateKeyring::start() {
  if (auto missing = missing_programs()) return std::unexpected(*missing);
  std::unique_ptr<PrivateKeyring> k(new PrivateKeyring());
  char tmpl[] = "/tmp/zv-keyring-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return std::unexpected(std::string("mkdtemp failed"));
  k->dir_ = tmpl;
  for (const char* sub : {"home", "data", "runtime"}) fs::create_directories(k->dir_ / sub);
  ::chmod((k->dir_ / "runtime").c_str(), 0700);
  // No service folders: nothing is activated, so a killed daemon is not started again behind
  // the test's back.
  const auto config = k->dir_ / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n"
                           "  <listen>unix:path="
                        << (k->dir_ / "bus").string()
                        << "</listen>\n  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                           "  </policy>\n</busconfig>\n";
  // Its complaints about resource limits are no concern of the tests.
  k->bus_.emplace(Launch{.program = find_program("dbus-daemon"),
                         .args = {"--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address"},
                         .err = Stream::null(),
                         .stop_signal = SIGTERM});
  if (!k->bus_->started() || !k->bus_->wait_for(Capture::out, "\n"))
    return std::unexpected("dbus-daemon did not start: " + k->bus_->err());
  const auto printed = k->bus_->out();
  k->address_ = printed.substr(0, printed.find('\n'));
  if (auto started = k->start_service(true); !started) return std::unexpected(started.error());
  return k;
}

std::expected<PrivateKeyring*, std::string> PrivateKeyring::fresh() {
  static std::unique_ptr<PrivateKeyring> shared;
  if (!shared) {
    auto started = start();
    if (!started) return std::unexpected(started.error());
    shared = std::move(*started);
    return shared.get();
  }
  if (auto killed = shared->kill_service(); !killed) return std::unexpected(killed.error());
  std::error_code ec;
  fs::remove_all(shared->dir_ / "data", ec);
  fs::create_directories(shared->dir_ / "data");
  if (auto started = shared->start_service(true); !started) return std::unexpected(started.error());
  return shared.get();
}

PrivateKeyring::~PrivateKeyring() {
  // A stopped daemon would not act on the SIGTERM it is sent.
  if (daemon_) (void)continue_service();
  daemon_.reset();
  bus_.reset();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

Environment PrivateKeyring::environment() const {
  return {{"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", address_}};
}

std::expected<void, std::string> PrivateKeyring::start_service(bool unlock) {
  Environment env = environment();
  env["HOME"] = (dir_ / "home").string();
  env["XDG_DATA_HOME"] = (dir_ / "data").string();
  env["XDG_RUNTIME_DIR"] = (dir_ / "runtime").string();
  std::vector<std::string> args = {"--foreground", "--components=secrets"};
  if (unlock) args.insert(args.begin(), "--unlock");
  daemon_.emplace(Launch{.program = find_program("gnome-keyring-daemon"),
                         .args = args,
                         .env = env,
                         .in = unlock ? Stream::text(password) : Stream::null(),
                         .stop_signal = SIGTERM});
  if (!daemon_->started()) return std::unexpected(std::string("gnome-keyring-daemon did not start"));
  // Ready once the service's name is owned on the bus.
  auto waited = run_program(Launch{.program = find_program("gdbus"),
                                   .args = {"wait", "--session", "--timeout", std::to_string(hang_limit.count()),
                                            service_name},
                                   .env = environment()});
  if (waited.status != 0)
    return std::unexpected("the keyring daemon never owned its bus name: " + waited.err + daemon_->err());
  return {};
}

std::expected<void, std::string> PrivateKeyring::lock() {
  auto r = run_program(find_program("gdbus"),
                       {"call", "--session", "--dest", service_name, "--object-path", "/org/freedesktop/secrets",
                        "--method", "org.freedesktop.Secret.Service.Lock",
                        "[objectpath '/org/freedesktop/secrets/collection/login']"},
                       environment());
  if (r.status != 0) return std::unexpected("Lock failed: " + r.err);
  return {};
}

std::expected<void, std::string> PrivateKeyring::kill_service() {
  if (!daemon_) return {};
  (void)continue_service();
  daemon_->stop(SIGKILL);
  daemon_.reset();
  const bool released = eventually([&] {
    auto r = run_program(find_program("gdbus"),
                         {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", service_name},
                         environment());
    return r.status == 0 && r.out.find("false") != std::string::npos;
  });
  if (!released) return std::unexpected(std::string("the keyring daemon's bus name was never released"));
  return {};
}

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
  auto r = run_program(Launch{.program = find_program("secret-tool"),
                              .args = {"store", "--label=stored by another client", "service", service, "username",
                                       user},
                              .env = environment(),
                              .in = Stream::text(secret)});
  if (r.status != 0) return std::unexpected("secret-tool store failed: " + r.err);
  return {};
}

std::optional<std::string> PrivateKeyring::lookup(const std::string& service, const std::string& user) {
  auto r = run_program(find_program("secret-tool"), {"lookup", "service", service, "username", user}, environment());
  if (r.status != 0) return std::nullopt;
  return r.out;
}

SessionBusAt::SessionBusAt(const std::string& address) {
  if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = v;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

SessionBusAt::~SessionBusAt() {
  if (old_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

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
