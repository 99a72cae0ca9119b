#include <zv/testkit/private_keepassxc.hpp>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "private_bus.hpp"

namespace zv::testkit {

namespace {

namespace fs = std::filesystem;
using private_bus::find_program;

using private_bus::password;
constexpr const char* main_window = "org.keepassxc.KeePassXC.MainWindow";
const std::string collection_path = std::string("/org/freedesktop/secrets/collection/") + PrivateKeePassXC::database_name;

// The Secret Service on without a question to anyone: no confirmation of an access or a
// removal, no search that unlocks, no notification; each change saved at once, so that a lock
// never waits on a save dialog; no second instance's lock file left by a killed one.
constexpr const char* configuration =
    "[General]\nAutoSaveAfterEveryChange=true\nSingleInstance=false\n"
    "[FdoSecrets]\nEnabled=true\nShowNotification=false\nConfirmAccessItem=false\nConfirmDeleteItem=false\n"
    "UnlockBeforeSearch=false\n";

// A database in KeePass's XML form, which keepassxc-cli imports: the group it exposes to the
// Secret Service is the database's own setting, a custom data entry naming the group's UUID,
// which no command of keepassxc-cli sets. The UUID is the root group's, once as KeePass writes
// it (base64) and once as the setting reads it (braced text).
constexpr const char* database_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<KeePassFile>\n<Meta>\n"
    "<Generator>zv-testkit</Generator>\n<DatabaseName>Passwords</DatabaseName>\n"
    "<RecycleBinEnabled>False</RecycleBinEnabled>\n<CustomData><Item><Key>FDO_SECRETS_EXPOSED_GROUP</Key>"
    "<Value>{00112233-4455-6677-8899-aabbccddeeff}</Value></Item></CustomData>\n</Meta>\n<Root>\n<Group>\n"
    "<UUID>ABEiM0RVZneImaq7zN3u/w==</UUID>\n<Name>Passwords</Name>\n</Group>\n</Root>\n</KeePassFile>\n";

// Where KeePassXC reads its configuration before its command line is read: the single-instance
// check comes first, and only a configuration found there applies to it.
fs::path configuration_file(const fs::path& dir) { return dir / "home" / ".config" / "keepassxc" / "keepassxc.ini"; }

// KeePassXC's own folders and its Qt platform: nothing of the real home. Its temporary folder,
// where its single-instance lock and socket lie (keepassxc.lock, keepassxc.socket: no USER
// here), is its own, so that it never meets another KeePassXC: a user's, another test's, another
// test run's.
Environment program_environment(const Environment& base, const fs::path& dir) {
  Environment env = base;
  env["TMPDIR"] = (dir / "tmp").string();
  env["HOME"] = (dir / "home").string();
  env["XDG_CONFIG_HOME"] = (dir / "home" / ".config").string();
  env["XDG_DATA_HOME"] = (dir / "home" / ".local" / "share").string();
  env["XDG_CACHE_HOME"] = (dir / "home" / ".cache").string();
  env["XDG_RUNTIME_DIR"] = (dir / "runtime").string();
  env["QT_QPA_PLATFORM"] = "offscreen";
  return env;
}

// The process state letter of /proc/PID/stat ('T' once stopped), or 0.
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '\0';
}

}  // namespace

std::optional<std::string> PrivateKeePassXC::missing_programs() {
  return private_bus::missing({"dbus-daemon", "gdbus", "secret-tool", "keepassxc", "keepassxc-cli"},
                              "dbus, libglib2.0-bin, libsecret-tools, keepassxc");
}

std::expected<std::unique_ptr<PrivateKeePassXC>, std::string> PrivateKeePassXC::start(Bus bus) {
  if (auto missing = missing_programs()) return std::unexpected(*missing);
  std::unique_ptr<PrivateKeePassXC> k(new PrivateKeePassXC());
  char tmpl[] = "/tmp/zv-keepassxc-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return std::unexpected(std::string("mkdtemp failed"));
  k->dir_ = tmpl;
  fs::create_directories(configuration_file(k->dir_).parent_path());
  for (const char* sub : {"runtime", "tmp"}) {
    fs::create_directories(k->dir_ / sub);
    ::chmod((k->dir_ / sub).c_str(), 0700);
  }
  std::ofstream(configuration_file(k->dir_)) << configuration;
  std::ofstream(k->dir_ / "database.xml") << database_xml;
  // The fastest key derivation it accepts (100 ms): every start and unlock pays it.
  auto made = run_program(Launch{.program = find_program("keepassxc-cli"),
                                 .args = {"import", "-q", "-p", "-t", "100", (k->dir_ / "database.xml").string(),
                                          (k->dir_ / "empty.kdbx").string()},
                                 .env = program_environment({{"PATH", "/usr/bin:/bin"}}, k->dir_),
                                 .in = Stream::text(std::string(password) + "\n" + password + "\n")});
  if (made.status != 0) return std::unexpected("keepassxc-cli could not make the database: " + made.err);
  if (bus == Bus::own) {
    auto own = private_bus::start_session_bus();
    if (!own) return std::unexpected(own.error());
    k->own_bus_ = std::move(*own);
    k->address_ = k->own_bus_->address;
  } else {
    auto address = private_bus::program_bus_address();
    if (!address) return std::unexpected(address.error());
    k->address_ = *address;
  }
  fs::copy_file(k->dir_ / "empty.kdbx", k->dir_ / "Passwords.kdbx");
  if (auto started = k->start_service(true); !started) return std::unexpected(started.error());
  return k;
}

std::expected<PrivateKeePassXC*, std::string> PrivateKeePassXC::fresh() {
  static std::unique_ptr<PrivateKeePassXC> shared;
  return private_bus::fresh(shared, [](PrivateKeePassXC& k) -> std::expected<void, std::string> {
    std::error_code ec;
    fs::copy_file(k.dir_ / "empty.kdbx", k.dir_ / "Passwords.kdbx", fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected("the empty database could not be copied: " + ec.message());
    return {};
  });
}

PrivateKeePassXC::~PrivateKeePassXC() {
  private_bus::serve_secrets(this, nullptr);
  app_.reset();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

Environment PrivateKeePassXC::environment() const {
  return {{"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", address_}};
}

std::expected<void, std::string> PrivateKeePassXC::start_service(bool unlock) {
  // Alone on its own bus, it takes turns with nobody.
  if (!own_bus_) {
    if (auto turn = private_bus::serve_secrets(this, [this] { return kill_service(); }); !turn)
      return std::unexpected(turn.error());
  }
  std::vector<std::string> args = {"--config", configuration_file(dir_).string(), "--localconfig",
                                   (dir_ / "keepassxc-local.ini").string()};
  if (unlock) args.emplace_back("--pw-stdin");
  args.push_back((dir_ / "Passwords.kdbx").string());
  app_.emplace(Launch{.program = find_program("keepassxc"),
                      .args = args,
                      .env = program_environment(environment(), dir_),
                      .in = unlock ? Stream::text(std::string(password) + "\n") : Stream::null()});
  if (!app_->started()) return std::unexpected(std::string("keepassxc did not start"));
  if (auto owned = private_bus::wait_owned(environment(), private_bus::secrets_name); !owned)
    return std::unexpected("keepassxc never owned the Secret Service's name: " + owned.error() + app_->err());
  // The name is owned before the database is open.
  return wait_locked(!unlock);
}

std::expected<void, std::string> PrivateKeePassXC::wait_locked(bool locked) {
  const std::string wanted = locked ? "(<true>,)" : "(<false>,)";
  std::string last;
  const bool seen = eventually([&] {
    auto r = private_bus::call(environment(), private_bus::secrets_name, collection_path,
                               "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.Secret.Collection", "Locked"});
    last = r ? *r : r.error();
    return r && r->starts_with(wanted);
  });
  if (!seen)
    return std::unexpected("the database never became " + std::string(locked ? "locked" : "unlocked") + ": " + last +
                           (app_ ? app_->err() : std::string()));
  return {};
}

std::expected<void, std::string> PrivateKeePassXC::lock() {
  auto r = private_bus::call(environment(), main_window, "/keepassxc", std::string(main_window) + ".lockAllDatabases");
  if (!r) return std::unexpected(r.error());
  return wait_locked(true);
}

std::expected<void, std::string> PrivateKeePassXC::unlock() {
  auto r = private_bus::call(environment(), main_window, "/keepassxc", std::string(main_window) + ".openDatabase",
                             {(dir_ / "Passwords.kdbx").string(), password});
  if (!r) return std::unexpected(r.error());
  return wait_locked(false);
}

std::expected<void, std::string> PrivateKeePassXC::kill_service() {
  if (!app_) return {};
  app_->stop(SIGKILL);
  app_.reset();
  if (!private_bus::wait_released(environment(), private_bus::secrets_name))
    return std::unexpected(std::string("keepassxc's bus name was never released"));
  return {};
}

std::expected<void, std::string> PrivateKeePassXC::wait_saved() {
  if (!app_) return {};
  auto locked = private_bus::call(environment(), private_bus::secrets_name, collection_path,
                                  "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.Secret.Collection", "Locked"});
  if (!locked || !locked->starts_with("(<false>,)")) return {};
  auto listed = private_bus::call(environment(), private_bus::secrets_name, collection_path,
                                  "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.Secret.Collection", "Items"});
  if (!listed) return {};
  // gdbus writes the object paths quoted: '/org/freedesktop/secrets/collection/Passwords/…'.
  const std::string item = "'" + collection_path + "/";
  std::size_t live = 0;
  for (auto at = listed->find(item); at != std::string::npos; at = listed->find(item, at + 1)) ++live;
  std::string last;
  const bool written = eventually([&] {
    auto ls = run_program(Launch{.program = find_program("keepassxc-cli"),
                                 .args = {"ls", "-R", "-f", "-q", (dir_ / "Passwords.kdbx").string()},
                                 .env = program_environment({{"PATH", "/usr/bin:/bin"}}, dir_),
                                 .in = Stream::text(std::string(password) + "\n")});
    if (ls.status != 0) {
      last = ls.err;
      return false;
    }
    std::size_t entries = 0;
    std::size_t begin = 0;
    while (begin < ls.out.size()) {
      auto end = ls.out.find('\n', begin);
      if (end == std::string::npos) end = ls.out.size();
      const std::string_view line(ls.out.data() + begin, end - begin);
      if (!line.empty() && !line.ends_with('/') && line != "[empty]") ++entries;
      begin = end + 1;
    }
    last = std::to_string(entries) + " entries in the file, " + std::to_string(live) + " listed";
    return entries == live;
  });
  if (!written) return std::unexpected("the database file never held what KeePassXC listed: " + last);
  return {};
}

std::expected<void, std::string> PrivateKeePassXC::pause_service() {
  if (!app_ || !app_->signal(SIGSTOP)) return std::unexpected(std::string("keepassxc is not running"));
  if (!eventually([&] { return process_state(app_->pid()) == 'T'; }))
    return std::unexpected(std::string("keepassxc never stopped"));
  return {};
}

std::expected<void, std::string> PrivateKeePassXC::resume_service() {
  if (!app_ || !app_->signal(SIGCONT)) return std::unexpected(std::string("keepassxc is not running"));
  if (!eventually([&] { return process_state(app_->pid()) != 'T'; }))
    return std::unexpected(std::string("keepassxc never went on"));
  return {};
}

std::expected<void, std::string> PrivateKeePassXC::store(const std::string& service, const std::string& user,
                                                         const std::string& secret) {
  return private_bus::store(environment(), service, user, secret);
}

std::optional<std::string> PrivateKeePassXC::lookup(const std::string& service, const std::string& user) {
  return private_bus::lookup(environment(), service, user);
}

KeePassXCForThisProcess::KeePassXCForThisProcess() {
  auto started = PrivateKeePassXC::fresh();
  if (!started) {
    why_not = "no KeePassXC to test against: " + started.error();
    return;
  }
  keepassxc = *started;
  bus.emplace(keepassxc->bus_address());
}

}  // namespace zv::testkit
