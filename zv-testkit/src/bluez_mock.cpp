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

// The template's methods that BlueZ's clients rely on, as BlueZ behaves. Each notes its caller's
// unique bus name as the last argument of its entry in the call log: dbusmock hands a method's
// code no message, so the sender is read from dbus-python's frame that dispatched it.
constexpr const char* note_sender = R"(import inspect
sender = ''
frame = inspect.currentframe()
while frame is not None:
    message = frame.f_locals.get('message')
    if message is not None and hasattr(message, 'get_sender'):
        sender = str(message.get_sender())
        break
    frame = frame.f_back
del frame
self.call_log[-1] = (self.call_log[-1][0], self.call_log[-1][1], list(self.call_log[-1][2]) + [sender])
)";

// BlueZ keeps one discovery session per client: a second StartDiscovery of a client is refused
// as in progress, StopDiscovery of a client without one fails, and Discovering stays true while
// any client discovers (the template's toggles it for everyone). (Functions defined in a
// method's code see only dbusmock's globals, hence the arguments.)
constexpr const char* discovery_code = R"(
clients = self.__dict__.setdefault('zv_discovering', set())
def zv_discovering_now(adapter, on):
    if bool(adapter.props['org.bluez.Adapter1']['Discovering']) == on:
        return
    adapter.props['org.bluez.Adapter1']['Discovering'] = dbus.Boolean(on, variant_level=1)
    adapter.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', ['org.bluez.Adapter1', {'Discovering': dbus.Boolean(on, variant_level=1)}, []])
)";

constexpr const char* start_discovery_code = R"(
if sender in clients:
    raise dbus.exceptions.DBusException('Operation already in progress', name='org.bluez.Error.InProgress')
clients.add(sender)
zv_discovering_now(self, True)
)";

constexpr const char* stop_discovery_code = R"(
if sender not in clients:
    raise dbus.exceptions.DBusException('No discovery started', name='org.bluez.Error.Failed')
clients.discard(sender)
zv_discovering_now(self, bool(clients))
)";

// Connect and Disconnect keep the device's properties as BlueZ does: a link brought up stays
// Connected for every later reader (the template only notes it in a member of its own), and
// BlueZ reports the services resolved once connected (the mock serves no GATT, so there are none
// to wait for). Connecting a connected LE device succeeds, as in BlueZ.
constexpr const char* link_code = R"(
def zv_link_now(device, on, names=('Connected', 'ServicesResolved')):
    device.connected = on
    changed = {}
    for name in names:
        if bool(device.props['org.bluez.Device1'][name]) != on:
            device.props['org.bluez.Device1'][name] = dbus.Boolean(on, variant_level=1)
            changed[name] = dbus.Boolean(on, variant_level=1)
    if changed:
        device.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', ['org.bluez.Device1', changed, []])
)";

constexpr const char* connect_code = "zv_link_now(self, True)\n";
constexpr const char* connect_unresolved_code = "zv_link_now(self, True, ('Connected',))\n";

constexpr const char* disconnect_code = R"(
if not bool(self.props['org.bluez.Device1']['Connected']):
    raise dbus.exceptions.DBusException('Not Connected', name='org.bluez.Error.NotConnected')
zv_link_now(self, False)
)";

}  // namespace

std::string BluezMock::add_adapter(const std::string& name, const std::string& alias) {
  std::string path;
  st_->call("/", "org.bluez.Mock", "AddAdapter", read_path(path), "ss", name.c_str(), alias.c_str());
  const std::string shared = std::string(note_sender) + discovery_code;
  add_method(path, "org.bluez.Adapter1", "StartDiscovery", "", "", shared + start_discovery_code);
  add_method(path, "org.bluez.Adapter1", "StopDiscovery", "", "", shared + stop_discovery_code);
  return path;
}

std::string BluezMock::add_device(const std::string& adapter, const std::string& address, const std::string& alias) {
  std::string path;
  st_->call("/", "org.bluez.Mock", "AddDevice", read_path(path), "sss", adapter.c_str(), address.c_str(),
            alias.c_str());
  const std::string shared = std::string(note_sender) + link_code;
  add_method(path, "org.bluez.Device1", "Connect", "", "", shared + connect_code);
  add_method(path, "org.bluez.Device1", "Disconnect", "", "", shared + disconnect_code);
  return path;
}

void BluezMock::leave_services_unresolved(const std::string& device) {
  add_method(device, "org.bluez.Device1", "Connect", "", "", std::string(note_sender) + link_code + connect_unresolved_code);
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

bool BluezMock::property(const std::string& path, const std::string& iface, const std::string& name) {
  int value = 0;
  st_->call(
      path, "org.freedesktop.DBus.Properties", "Get",
      [&value](sd_bus_message* m) {
        if (sd_bus_message_read(m, "v", "b", &value) < 0) throw std::runtime_error("dbusmock: not a boolean");
      },
      "ss", iface.c_str(), name.c_str());
  return value != 0;
}

std::vector<std::string> BluezMock::calls(const std::string& path) {
  std::vector<std::string> names;
  for (auto& c : calls_with_senders(path)) names.push_back(std::move(c.name));
  return names;
}

std::vector<BluezMock::Call> BluezMock::calls_with_senders(const std::string& path) {
  std::vector<Call> out;
  st_->call(
      path, mock_iface, "GetCalls",
      [&out](sd_bus_message* m) {
        if (sd_bus_message_enter_container(m, 'a', "(tsav)") < 0) return;
        while (sd_bus_message_enter_container(m, 'r', "tsav") > 0) {
          std::uint64_t when = 0;
          const char* name = nullptr;
          Call c;
          if (sd_bus_message_read(m, "ts", &when, &name) >= 0 && name) c.name = name;
          // The sender, where one was noted, is the last text argument.
          if (sd_bus_message_enter_container(m, 'a', "v") >= 0) {
            char type = 0;
            const char* contents = nullptr;
            while (sd_bus_message_peek_type(m, &type, &contents) > 0) {
              const char* s = nullptr;
              if (contents && std::strcmp(contents, "s") == 0 && sd_bus_message_read(m, "v", "s", &s) >= 0) {
                c.sender = s ? s : "";
              } else if (sd_bus_message_skip(m, "v") < 0) {
                break;
              }
            }
            sd_bus_message_exit_container(m);
          }
          sd_bus_message_exit_container(m);
          out.push_back(std::move(c));
        }
        sd_bus_message_exit_container(m);
      },
      "");
  return out;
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
                        const std::string& code, const std::string& in, const std::string& out) {
  // The mark lives on the object, which the mock's Reset forgets with it.
  const std::string hang =
      "import os, signal\n"
      "if not getattr(self, '_hung_at_" + name + "', False):\n"
      "    self._hung_at_" + name + " = True\n"
      "    os.kill(os.getpid(), signal.SIGSTOP)\n";
  add_method(path, iface, name, in, out, hang + code);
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
