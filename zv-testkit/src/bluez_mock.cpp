// python-dbusmock's BlueZ on a private bus: the bus daemon and the mock run as programs of their
// own (through the program runner); this side talks to the mock over its own sd-bus connection.
#include <zv/testkit/bluez_mock.hpp>

#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include <zv/testkit/fake_bluez.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/program_runner.hpp>

namespace zv::testkit {

namespace {

constexpr const char* python = "/usr/bin/python3";  // Debian's, which has python3-dbusmock
constexpr const char* mock_iface = "org.freedesktop.DBus.Mock";

std::string errno_text(int r) { return std::strerror(-r); }

}  // namespace

struct BluezMock::State {
  std::optional<RunningProgram> daemon;
  std::optional<RunningProgram> mock;
  std::string address;
  sd_bus* bus = nullptr;

  ~State() {
    // A hung mock ends only once it goes on.
    if (mock) mock->signal(SIGCONT);
    mock.reset();
    if (bus) sd_bus_flush_close_unref(bus);
    daemon.reset();
  }

  bool owned() {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int has = 0;
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", &e, &reply, "s", "org.bluez");
    if (r >= 0) sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    return has != 0;
  }

  // Waits for org.bluez to have an owner (or none): woken by the bus's NameOwnerChanged, which
  // the match below lets through, and asked again each time. The mock's end is a failure.
  std::expected<void, std::string> wait_owned(bool wanted) {
    const auto deadline = std::chrono::steady_clock::now() + hang_limit;
    for (;;) {
      if (owned() == wanted) return {};
      if (wanted && mock && mock->wait_exit(std::chrono::milliseconds(0)))
        return std::unexpected("python3-dbusmock ended before serving: " + mock->err());
      if (std::chrono::steady_clock::now() > deadline) return std::unexpected("python3-dbusmock did not serve in time");
      while (sd_bus_process(bus, nullptr) > 0) {
      }
      // Bounded so that a mock that dies without a word is noticed.
      sd_bus_wait(bus, 200000);
    }
  }

  std::expected<void, std::string> start_mock() {
    Environment env{{"DBUS_SYSTEM_BUS_ADDRESS", address}, {"PATH", "/usr/bin:/bin"}};
    if (const char* home = std::getenv("HOME")) env["HOME"] = home;
    mock.emplace(Launch{.program = python,
                        .args = {"-m", "dbusmock", "--template", "bluez5"},
                        .env = env,
                        .out = Stream::null(),
                        .stop_signal = SIGTERM});
    if (!mock->started()) return std::unexpected(std::string("cannot start ") + python);
    return wait_owned(true);
  }

  // A call to the mock whose failure is the test's fault: it throws with the mock's words.
  template <class Read, class... Args>
  void call(const std::string& path, const char* iface, const char* member, Read read, const char* types,
            Args... args) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, "org.bluez", path.c_str(), iface, member, &e, &reply, types, args...);
    std::string why = r < 0 ? std::string(member) + ": " + (e.message ? e.message : errno_text(r)) : "";
    if (r >= 0) read(reply);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    if (!why.empty()) throw std::runtime_error("dbusmock: " + why);
  }
};

std::expected<std::unique_ptr<BluezMock>, std::string> BluezMock::start() {
  if (::access(python, X_OK) != 0) return std::unexpected(std::string(python) + " is not installed");
  const auto program = dbus_daemon_program();
  if (program.empty()) return std::unexpected("dbus-daemon is not installed");
  auto st = std::make_unique<State>();
  st->daemon.emplace(Launch{.program = program,
                            .args = {"--session", "--nofork", "--nopidfile", "--print-address"},
                            .err = Stream::null(),
                            .stop_signal = SIGTERM});
  if (!st->daemon->started() || !st->daemon->wait_for(Capture::out, "\n"))
    return std::unexpected("dbus-daemon did not start");
  const auto printed = st->daemon->out();
  st->address = printed.substr(0, printed.find('\n'));
  int r = sd_bus_new(&st->bus);
  if (r >= 0) r = sd_bus_set_address(st->bus, st->address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(st->bus, 1);
  if (r >= 0) r = sd_bus_start(st->bus);
  if (r >= 0)
    r = sd_bus_add_match(st->bus, nullptr,
                         "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'",
                         nullptr, nullptr);
  if (r < 0) return std::unexpected("cannot reach the private bus: " + errno_text(r));
  auto served = st->start_mock();
  if (!served) return std::unexpected(served.error());
  return std::unique_ptr<BluezMock>(new BluezMock(std::move(st)));
}

BluezMock::BluezMock(std::unique_ptr<State> st) : st_(std::move(st)) {}
BluezMock::~BluezMock() = default;

const std::string& BluezMock::address() const { return st_->address; }

namespace {

auto read_path(std::string& out) {
  return [&out](sd_bus_message* m) {
    const char* p = nullptr;
    if (sd_bus_message_read(m, "s", &p) >= 0 && p) out = p;
  };
}

constexpr auto ignore = [](sd_bus_message*) {};

}  // namespace

std::string BluezMock::add_adapter(const std::string& name, const std::string& alias) {
  std::string path;
  st_->call("/", "org.bluez.Mock", "AddAdapter", read_path(path), "ss", name.c_str(), alias.c_str());
  return path;
}

std::string BluezMock::add_device(const std::string& adapter, const std::string& address, const std::string& alias) {
  std::string path;
  st_->call("/", "org.bluez.Mock", "AddDevice", read_path(path), "sss", adapter.c_str(), address.c_str(),
            alias.c_str());
  return path;
}

void BluezMock::remove_adapter(const std::string& name) {
  st_->call("/", "org.bluez.Mock", "RemoveAdapter", ignore, "s", name.c_str());
}

void BluezMock::reset() { st_->call("/", mock_iface, "Reset", ignore, ""); }

void BluezMock::add_method(const std::string& path, const std::string& iface, const std::string& name,
                           const std::string& in, const std::string& out, const std::string& code) {
  st_->call(path, mock_iface, "AddMethod", ignore, "sssss", iface.c_str(), name.c_str(), in.c_str(), out.c_str(),
            code.c_str());
}

void BluezMock::update_property(const std::string& path, const std::string& iface, const std::string& name,
                                bool value) {
  st_->call(path, mock_iface, "UpdateProperties", ignore, "sa{sv}", iface.c_str(), 1, name.c_str(), "b",
            static_cast<int>(value));
}

std::vector<std::string> BluezMock::calls(const std::string& path) {
  std::vector<std::string> names;
  st_->call(
      path, mock_iface, "GetCalls",
      [&names](sd_bus_message* m) {
        if (sd_bus_message_enter_container(m, 'a', "(tsav)") < 0) return;
        while (sd_bus_message_enter_container(m, 'r', "tsav") > 0) {
          std::uint64_t when = 0;
          const char* name = nullptr;
          if (sd_bus_message_read(m, "ts", &when, &name) >= 0 && name) names.emplace_back(name);
          sd_bus_message_skip(m, "av");
          sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
      },
      "");
  return names;
}

void BluezMock::clear_calls(const std::string& path) { st_->call(path, mock_iface, "ClearCalls", ignore, ""); }

void BluezMock::stop_service() {
  if (!st_->mock) return;
  st_->mock->stop(SIGTERM);
  st_->mock.reset();
  (void)st_->wait_owned(false);
}

std::expected<void, std::string> BluezMock::start_service() { return st_->start_mock(); }

bool BluezMock::serving() const { return st_->mock.has_value(); }

void BluezMock::hang_service() {
  if (st_->mock) st_->mock->signal(SIGSTOP);
}

void BluezMock::wake_service() {
  if (st_->mock) st_->mock->signal(SIGCONT);
}

void BluezMock::hang_at(const std::string& path, const std::string& iface, const std::string& name,
                        const std::string& code) {
  // The mark lives on the object, which the mock's Reset forgets with it.
  const std::string hang =
      "import os, signal\n"
      "if not getattr(self, '_hung_at_" + name + "', False):\n"
      "    self._hung_at_" + name + " = True\n"
      "    os.kill(os.getpid(), signal.SIGSTOP)\n";
  add_method(path, iface, name, "", "", hang + code);
}

bool BluezMock::wait_hung() {
  if (!st_->mock) return false;
  const auto stat = "/proc/" + std::to_string(st_->mock->pid()) + "/stat";
  // A stopped process announces nothing: its state in /proc is the sign.
  return eventually([&] {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end_of_name = text.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < text.size() && text[end_of_name + 2] == 'T';
  });
}

std::string BluezMock::add_characteristic(const std::string& device, const std::string& service,
                                          const std::string& characteristic, const std::vector<std::uint8_t>& value) {
  const std::string service_path = device + "/service0010";
  const std::string char_path = service_path + "/char0011";
  st_->call("/", mock_iface, "AddObject", ignore, "ssa{sv}a(ssss)", service_path.c_str(), "org.bluez.GattService1",
            3, "UUID", "s", service.c_str(), "Primary", "b", 1, "Device", "o", device.c_str(), 0);
  std::string bytes;
  for (auto b : value) bytes += std::to_string(b) + ",";
  const std::string read = "ret = dbus.Array([" + bytes + "], signature='y')";
  st_->call("/", mock_iface, "AddObject", ignore, "ssa{sv}a(ssss)", char_path.c_str(),
            "org.bluez.GattCharacteristic1", 3, "UUID", "s", characteristic.c_str(), "Service", "o",
            service_path.c_str(), "Flags", "as", 1, "read", 1, "ReadValue", "a{sv}", "ay", read.c_str());
  return char_path;
}

}  // namespace zv::testkit
