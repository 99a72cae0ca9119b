/*
 * Runs a dbus-daemon in a temporary folder and drives command-line clients against the bus an
 * Environment names. start_session_bus gives a bus its caller owns; program_bus_address keeps one
 * for the whole process, where serve_secrets lets one peer at a time provide the Secret Service. A
 * peer takes its turn there, launches its service and calls wait_owned; after killing it, it calls
 * wait_released, so that the next peer finds the name free.
 */
#include "private_bus.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <zv/testkit/patience.hpp>

namespace zv::testkit::private_bus {

// Tries the PATH folders in order and /usr/bin last: PATH=/a:/b gives /a/name, /b/name,
// /usr/bin/name, and the first executable one wins. PATH is this process's own, not that of the
// Environment the program is later run with.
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

std::optional<std::string> missing(std::initializer_list<const char*> names, const std::string& packages) {
  std::string absent;
  for (const char* p : names)
    if (find_program(p).empty()) absent += std::string(absent.empty() ? "" : ", ") + p;
  if (absent.empty()) return std::nullopt;
  return "not installed: " + absent + " (Debian packages " + packages + ")";
}

// The daemon goes before the folder that holds its socket. dir is empty when mkdtemp failed, and
// the error code keeps a failed removal from throwing out of the destructor.
SessionBus::~SessionBus() {
  daemon.reset();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::expected<std::unique_ptr<SessionBus>, std::string> start_session_bus() {
  auto b = std::make_unique<SessionBus>();
  char tmpl[] = "/tmp/zv-bus-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return std::unexpected(std::string("mkdtemp failed"));
  // Set before the later steps can fail, so that an early return, which destroys b, also removes
  // the folder.
  b->dir = tmpl;
  const auto config = b->dir / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n"
                           "  <listen>unix:path="
                        << (b->dir / "bus").string()
                        << "</listen>\n  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                           "  </policy>\n</busconfig>\n";
  // Its complaints about resource limits are no concern of the tests.
  b->daemon.emplace(Launch{.program = find_program("dbus-daemon"),
                           .args = {"--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address"},
                           .err = Stream::null(),
                           .stop_signal = SIGTERM});
  // The daemon prints its address as one line once it listens, so the newline marks both readiness
  // and a complete address.
  if (!b->daemon->started() || !b->daemon->wait_for(Capture::out, "\n"))
    return std::unexpected("dbus-daemon did not start: " + b->daemon->err());
  const auto printed = b->daemon->out();
  b->address = printed.substr(0, printed.find('\n'));
  return b;
}

namespace {

// Whose turn it is on the program bus. mu guards both other fields; owner is only compared as an
// address, never dereferenced.
struct Serving {
  std::mutex mu;
  const void* owner = nullptr;
  std::function<std::expected<void, std::string>()> stop;
};

Serving& serving() {
  static Serving s;
  return s;
}

}  // namespace

// The first outcome is kept: after a failed start, later calls return the same error without
// trying again. Concurrent first callers wait on the lock for one start.
std::expected<std::string, std::string> program_bus_address() {
  static std::unique_ptr<SessionBus> bus;
  static std::string failed;
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (!bus && failed.empty()) {
    auto started = start_session_bus();
    if (started) bus = std::move(*started);
    else failed = started.error();
  }
  if (!failed.empty()) return std::unexpected(failed);
  return bus->address;
}

// With peer A registered, a call from B runs A's stop and records B only if that succeeded; on an
// error A stays the owner. stop runs with the mutex held, so it must not call serve_secrets
// itself.
std::expected<void, std::string> serve_secrets(const void* owner, std::function<std::expected<void, std::string>()> stop) {
  auto& s = serving();
  std::lock_guard lock(s.mu);
  if (!stop) {
    if (s.owner == owner) {
      s.owner = nullptr;
      s.stop = nullptr;
    }
    return {};
  }
  // The same owner calling again replaces its stop without running it, so a restarting peer has to
  // end its own service first.
  if (s.owner != nullptr && s.owner != owner && s.stop) {
    if (auto stopped = s.stop(); !stopped) return std::unexpected(stopped.error());
  }
  s.owner = owner;
  s.stop = std::move(stop);
  return {};
}

std::expected<void, std::string> wait_owned(const Environment& env, const std::string& name) {
  auto waited = run_program(Launch{.program = find_program("gdbus"),
                                   .args = {"wait", "--session", "--timeout", std::to_string(hang_limit.count()), name},
                                   .env = env});
  if (waited.status != 0) return std::unexpected(name + " was never owned on the bus: " + waited.err);
  return {};
}

// gdbus prints the answer as (false,) or (true,). A failed call counts as not released yet and is
// tried again, so an unreachable bus ends in false.
bool wait_released(const Environment& env, const std::string& name) {
  return eventually([&] {
    auto r = call(env, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", {name});
    return r && r->find("false") != std::string::npos;
  });
}

std::expected<std::string, std::string> call(const Environment& env, const std::string& dest, const std::string& path,
                                             const std::string& method, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"call", "--session", "--dest", dest, "--object-path", path, "--method", method};
  words.insert(words.end(), args.begin(), args.end());
  auto r = run_program(find_program("gdbus"), words, env);
  if (r.status != 0) return std::unexpected(method + " failed: " + r.err);
  return r.out;
}

std::expected<void, std::string> store(const Environment& env, const std::string& service, const std::string& user,
                                       const std::string& secret) {
  auto r = run_program(Launch{.program = find_program("secret-tool"),
                              .args = {"store", "--label=stored by another client", "service", service, "username",
                                       user},
                              .env = env,
                              .in = Stream::text(secret)});
  if (r.status != 0) return std::unexpected("secret-tool store failed: " + r.err);
  return {};
}

// A non-zero exit gives nothing, whether the secret is absent or the service could not be asked.
std::optional<std::string> lookup(const Environment& env, const std::string& service, const std::string& user) {
  auto r = run_program(find_program("secret-tool"), {"lookup", "service", service, "username", user}, env);
  if (r.status != 0) return std::nullopt;
  return r.out;
}

}  // namespace zv::testkit::private_bus
