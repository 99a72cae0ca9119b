#pragma once
// What the private Secret Service peers share: finding their programs, a session bus of their
// own, waiting for a bus name, and libsecret's tool as another client of the service.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <zv/testkit/program_runner.hpp>

namespace zv::testkit::private_bus {

inline constexpr const char* secrets_name = "org.freedesktop.secrets";
// The password of every keyring and database the peers make.
inline constexpr const char* password = "zv-test-password";

// A program found as the shell finds it; empty when it is not installed.
std::string find_program(const std::string& name);

// "not installed: a, b (Debian packages ...)" for the programs of `names` that are missing, or
// nothing.
std::optional<std::string> missing(std::initializer_list<const char*> names, const std::string& packages);

// A session bus: a dbus-daemon whose configuration activates nothing, so that a service that
// is gone stays gone, in a temporary folder removed with it.
struct SessionBus {
  ~SessionBus();
  std::filesystem::path dir;
  std::optional<RunningProgram> daemon;
  std::string address;
};
std::expected<std::unique_ptr<SessionBus>, std::string> start_session_bus();

// The test program's one session bus for its Secret Service peers, started on first use and
// gone at the program's end. GIO keeps a process on the session bus it reached first for as
// long as anything holds the connection, so code under test in the test's process would never
// reach a second bus; the peers take turns on this one instead. A peer on a bus of its own
// serves programs the test starts, never code in the test's process.
std::expected<std::string, std::string> program_bus_address();

// Makes `owner` the peer that serves the Secret Service on the program bus: the one before it
// is stopped first through the `stop` it gave. A peer that goes calls it with no `stop`.
std::expected<void, std::string> serve_secrets(const void* owner, std::function<std::expected<void, std::string>()> stop);

// Waits, bounded by the hang limit, until `name` is owned on the bus of `env`; the error says why not.
std::expected<void, std::string> wait_owned(const Environment& env, const std::string& name);
// Waits, bounded by the hang limit, until nobody owns `name` on the bus of `env`.
bool wait_released(const Environment& env, const std::string& name);

// The test program's one `Peer` (PrivateKeyring, PrivateKeePassXC), given back fresh: started
// the first time; afterwards stopped, emptied by `empty` and started again, unlocked.
template <class Peer, class Empty>
std::expected<Peer*, std::string> fresh(std::unique_ptr<Peer>& shared, Empty empty) {
  if (!shared) {
    auto started = Peer::start();
    if (!started) return std::unexpected(started.error());
    shared = std::move(*started);
    return shared.get();
  }
  if (auto killed = shared->kill_service(); !killed) return std::unexpected(killed.error());
  if (auto emptied = empty(*shared); !emptied) return std::unexpected(emptied.error());
  if (auto started = shared->start_service(true); !started) return std::unexpected(started.error());
  return shared.get();
}

// A method call through gdbus; its output, or the error it printed.
std::expected<std::string, std::string> call(const Environment& env, const std::string& dest, const std::string& path,
                                             const std::string& method, const std::vector<std::string>& args = {});

// Another client's view of the Secret Service of `env`: stores a secret under service/username
// attributes, or reads it back (nothing when none is readable).
std::expected<void, std::string> store(const Environment& env, const std::string& service, const std::string& user,
                                       const std::string& secret);
std::optional<std::string> lookup(const Environment& env, const std::string& service, const std::string& user);

}  // namespace zv::testkit::private_bus
