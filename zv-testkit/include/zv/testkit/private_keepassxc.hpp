#pragma once
// KeePassXC as the Secret Service for tests, a provider that behaves unlike gnome-keyring: a
// locked database lists nothing, not even that it holds an item. It runs headless (Qt's
// offscreen platform) on the test program's own session bus, taking turns there with
// PrivateKeyring (starting one stops the other), with its Secret Service integration on and
// one database, made for the test, whose root group it exposes. Its configuration, database,
// home and temporary folder lie in a folder of its own, removed again when the object goes: its
// single-instance lock never meets another KeePassXC's, so it runs beside a user's KeePassXC,
// another test's and another test run's, and never keeps one of them from starting.
//
//   auto keepassxc = zv::testkit::PrivateKeePassXC::fresh();
//   if (!keepassxc) GTEST_SKIP() << keepassxc.error();
//   zv::testkit::SessionBusAt bus((*keepassxc)->bus_address());  // for code in this process
//
// Offscreen it does not act on the Secret Service's Lock call, so it is locked and unlocked
// through its own D-Bus methods. Every wait is for a sign (a bus name owned or released, the
// database's Locked property), bounded by the hang limit.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <zv/testkit/private_keyring.hpp>
#include <zv/testkit/program_runner.hpp>

namespace zv::testkit {

namespace private_bus {
struct SessionBus;
}

class PrivateKeePassXC {
 public:
  // The database's name, which is also its collection's label, locked or not.
  static constexpr const char* database_name = "Passwords";

  // Where it serves: the test program's one session bus, taking turns there with the other
  // peers, or a bus of its own, beside every other KeePassXC, for programs the test starts.
  enum class Bus { program, own };

  // Starts KeePassXC (and the bus, if need be) with its database unlocked; the error says what is missing or
  // failed (a test skips with it when a program is not installed).
  static std::expected<std::unique_ptr<PrivateKeePassXC>, std::string> start(Bus bus = Bus::program);
  // The test program's one KeePassXC, given back fresh at each call: started again on an empty
  // copy of its database, unlocked. Its bus lives as long as the test program, as the keyring's
  // does (see PrivateKeyring::fresh).
  static std::expected<PrivateKeePassXC*, std::string> fresh();
  static std::optional<std::string> missing_programs();

  ~PrivateKeePassXC();
  PrivateKeePassXC(const PrivateKeePassXC&) = delete;
  PrivateKeePassXC& operator=(const PrivateKeePassXC&) = delete;

  const std::string& bus_address() const { return address_; }
  // KeePassXC's process, or 0 while it does not run.
  pid_t pid() const { return app_ ? app_->pid() : 0; }
  // The environment of a program that should use this KeePassXC (PATH and the bus address).
  Environment environment() const;

  // Locks or unlocks the database through KeePassXC's own methods and waits until its
  // collection says so.
  std::expected<void, std::string> lock();
  std::expected<void, std::string> unlock();
  // Kills KeePassXC and waits until its bus name is released: the service is gone. A change
  // it had not saved yet is lost, as in a crash; a lock saves.
  std::expected<void, std::string> kill_service();
  // Waits until the database file holds as many entries as the unlocked database lists: a
  // change it acknowledged is then written, whatever its save was doing when the acknowledgement
  // went out (on a busy machine a lock has been seen to come first). Nothing to wait for while
  // the database is locked or KeePassXC is gone.
  std::expected<void, std::string> wait_saved();
  // Starts KeePassXC again on the same database, unlocked with the password (`unlock`) or
  // locked, as a user who opens it and has not typed the password yet.
  std::expected<void, std::string> start_service(bool unlock);
  // Stops KeePassXC with SIGSTOP (it holds its bus name and answers nothing) or lets it go on.
  std::expected<void, std::string> pause_service();
  std::expected<void, std::string> resume_service();

  // Another client's view of the service, through libsecret's tool (see PrivateKeyring).
  std::expected<void, std::string> store(const std::string& service, const std::string& user,
                                         const std::string& secret);
  std::optional<std::string> lookup(const std::string& service, const std::string& user);

 private:
  PrivateKeePassXC() = default;
  std::expected<void, std::string> wait_locked(bool locked);
  std::filesystem::path dir_;
  std::string address_;
  std::shared_ptr<private_bus::SessionBus> own_bus_;  // null on the program bus
  std::optional<RunningProgram> app_;
};

// The test program's KeePassXC, fresh, with this process's session bus pointed at it while the
// object lives (see KeyringForThisProcess).
struct KeePassXCForThisProcess {
  KeePassXCForThisProcess();
  PrivateKeePassXC* keepassxc = nullptr;
  std::string why_not;
  std::optional<SessionBusAt> bus;
};

}  // namespace zv::testkit
