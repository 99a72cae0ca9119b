#pragma once
// The real Secret Service for tests: gnome-keyring-daemon on the test program's own session bus
// (a dbus-daemon whose configuration activates nothing, so a daemon that is gone stays gone),
// with its keyrings in a temporary folder removed again when the object goes. The login
// keyring is made on the first start and is the default collection. It takes turns on that bus
// with the other peer of the Secret Service (PrivateKeePassXC): starting one stops the other.
//
//   auto keyring = zv::testkit::PrivateKeyring::fresh();
//   if (!keyring) GTEST_SKIP() << keyring.error();
//   zv::testkit::SessionBusAt bus((*keyring)->bus_address());  // for code in this process
//
// Every wait is for a sign (the service's bus name owned or released), bounded by the hang
// limit.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <zv/testkit/program_runner.hpp>

namespace zv::testkit {

class PrivateKeyring {
 public:
  // Starts the keyring daemon (and the bus, if need be) with the login keyring unlocked. The error says what
  // is missing or failed; a test skips with it when a program is not installed.
  static std::expected<std::unique_ptr<PrivateKeyring>, std::string> start();
  // The test program's one keyring, given back fresh at each call: its daemon started again on
  // empty keyring files, the login keyring unlocked. GIO keeps the session bus connection of a
  // process for as long as anything holds it, and then the bus it was made for, so the bus of
  // code that runs in the test's process must outlive every test that used it.
  static std::expected<PrivateKeyring*, std::string> fresh();
  // Why the peer cannot run on this machine (a program that is not installed), or nothing.
  static std::optional<std::string> missing_programs();

  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  const std::string& bus_address() const { return address_; }
  // The environment of a program that should use this keyring (PATH and the bus address).
  Environment environment() const;

  // Locks the login keyring through the Secret Service's own Lock method.
  std::expected<void, std::string> lock();
  // Kills the keyring daemon and waits until its bus name is released: the service is gone.
  std::expected<void, std::string> kill_service();
  // Stops the keyring daemon with SIGSTOP: it keeps its bus name and answers nothing, as a
  // provider that hangs does; `continue_service` lets it go on (SIGCONT). A stopped daemon is
  // let go on before it is killed or the object goes.
  std::expected<void, std::string> stop_service();
  std::expected<void, std::string> continue_service();
  // Starts the daemon again on the same keyring files, unlocked with the password (`unlock`) or
  // locked, as a fresh login session or an unlock by the user would leave it.
  std::expected<void, std::string> start_service(bool unlock);

  // Another client's view of the keyring, through libsecret's own tool: stores a secret under
  // service/username attributes, or reads it back (nothing when none is readable).
  std::expected<void, std::string> store(const std::string& service, const std::string& user,
                                         const std::string& secret);
  std::optional<std::string> lookup(const std::string& service, const std::string& user);

 private:
  PrivateKeyring() = default;
  std::filesystem::path dir_;
  std::string address_;
  std::optional<RunningProgram> daemon_;
};

// Points this process's session bus (DBUS_SESSION_BUS_ADDRESS) at a keyring's bus while it
// lives, for code under test that runs in the test's own process.
class SessionBusAt {
 public:
  explicit SessionBusAt(const std::string& address);
  ~SessionBusAt();
  SessionBusAt(const SessionBusAt&) = delete;
  SessionBusAt& operator=(const SessionBusAt&) = delete;

 private:
  std::optional<std::string> old_;
};

// The test program's keyring, fresh, with this process's session bus pointed at it while the
// object lives: what a test of code that runs in its own process sets up. `keyring` is null
// when the keyring cannot run here, and `why_not` says why (the test then skips with it).
struct KeyringForThisProcess {
  KeyringForThisProcess();
  PrivateKeyring* keyring = nullptr;
  std::string why_not;
  std::optional<SessionBusAt> bus;
};

}  // namespace zv::testkit
