// The fake BlueZ: a private bus daemon, and org.bluez on it served from a generic object model
// (path -> interface -> property) so that GetManagedObjects, Get/GetAll and the signals all
// come from one place. Its own thread serves the bus; the test's calls reach that thread as
// jobs, and the state is guarded by one mutex that the bus thread holds whenever it is not
// waiting for input. This file: the loop, the daemon and the test's side; the rest in
// fake_bluez/ (state.hpp says which file holds what).
#include <zv/testkit/fake_bluez.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "fake_bluez/state.hpp"

namespace zv::testkit {

// Each turn drains the jobs, then the bus, then sleeps in poll with the mutex released, the one
// stretch in which a test thread can queue a job or read the state. Because jobs and message
// handlers run with m held, neither may call run_job or lock m again: the mutex is not recursive,
// and the thread would wait for itself.
void FakeBluez::State::run() {
  std::unique_lock lk(m);
  for (;;) {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
    // Checked after the jobs are drained, so work queued before the destructor raised the flag
    // still runs.
    if (stopping) break;
    // sd-bus handles at most one message per call and returns a positive number while there is
    // more to do. Sleeping sooner could leave messages it has already read off the socket
    // unserved, since poll sees only the socket.
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    // The events are asked for anew on each turn because sd-bus adds POLLOUT only while it has
    // unsent output, for instance signals that a job has just queued.
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
    // Pending calls carry sd-bus timeouts; none is far, so waking a little early is harmless.
    std::uint64_t until = 0;
    // sd-bus reports an absolute deadline, with UINT64_MAX for none. The deadline itself is not
    // used: if there is one, the thread looks again after at most a second, and sd_bus_process
    // then expires the call.
    const bool timed = sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX;
    lk.unlock();
    ::poll(fds, 2, timed ? 1000 : -1);
    std::uint64_t v = 0;
    // Reading resets the eventfd counter, without which poll would return at once forever. Several
    // writes collapse into one wakeup, which is enough because the loop empties the whole job
    // queue.
    if (fds[0].revents & POLLIN) [[maybe_unused]]
      auto n = ::read(wake_fd, &v, sizeof v);
    lk.lock();
  }
}

// Hands fn to the bus thread and sleeps until it has run or options.limit has passed. The wait
// releases m, which lets the bus thread take the job. It has to be called without m held and from
// a thread other than the bus thread.
void FakeBluez::State::run_job(std::function<void()> fn) {
  std::unique_lock lk(m);
  bool done = false;
  jobs.push_back([&] {
    fn();
    done = true;
    cv.notify_all();
  });
  const std::uint64_t one = 1;
  // The bus thread may be in a poll without a timeout, so a queued job alone would not wake it.
  [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  cv.wait_for(lk, options.limit, [&] { return done; });
}

namespace {

// Registered as the fallback for "/", so it sees calls to all paths below it. Returning 0 tells
// sd-bus that the message was not handled here; the handlers return a positive number once they
// have replied or will reply later.
int dispatch(sd_bus_message* m, void* userdata, sd_bus_error*) {
  if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
  return static_cast<FakeBluez::State*>(userdata)->handle(m);
}

std::string adapter_path(const std::string& name) { return "/org/bluez/" + name; }

}  // namespace

// Walks PATH by hand and returns the first executable candidate, or an empty string. With
// "/usr/bin:/bin" the first round takes characters 0 to 7 and sets start to 9, the second takes
// "/bin" and sets start to 14, which is past the size of 13 and ends the loop.
std::string dbus_daemon_program() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const auto candidate = dirs.substr(start, end - start) + "/dbus-daemon";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

bool FakeBluez::available() { return !dbus_daemon_program().empty(); }

// Brings things up in dependency order: daemon, its address, the bus connection with name and
// handler, the wakeup descriptor, the thread, and last the default adapter. Until the thread
// starts, the connection is used from the calling thread alone.
std::expected<std::unique_ptr<FakeBluez>, std::string> FakeBluez::start(Options options) {
  auto st = std::make_unique<State>();
  st->options = options;
  const auto program = dbus_daemon_program();
  if (program.empty()) return std::unexpected("dbus-daemon: not found");
  // Its complaints about resource limits are no concern of the tests.
  st->daemon.emplace(Launch{.program = program,
                            .args = {"--session", "--nofork", "--nopidfile", "--print-address"},
                            .err = Stream::null(),
                            .stop_signal = SIGTERM});
  if (!st->daemon->started()) return std::unexpected("dbus-daemon: cannot start " + program);
  // Waiting for the newline makes sure the whole address has been printed before the first line is
  // cut out. If the limit passes, address stays empty and is reported below.
  if (st->daemon->wait_for(Capture::out, "\n", 0, options.limit)) {
    const auto printed = st->daemon->out();
    st->address = printed.substr(0, printed.find('\n'));
  }
  // From here the state belongs to a FakeBluez, so an early error return releases the bus and the
  // daemon through the destructor, which copes with a thread that never started.
  std::unique_ptr<FakeBluez> fake(new FakeBluez(std::move(st)));
  State& s = *fake->st_;
  if (s.address.empty()) return std::unexpected("dbus-daemon printed no address");
  int r = sd_bus_new(&s.bus);
  if (r >= 0) r = sd_bus_set_address(s.bus, s.address.c_str());
  // Makes sd-bus say Hello to the daemon on start; without it the connection would count as a
  // direct peer link and could not own a name.
  if (r >= 0) r = sd_bus_set_bus_client(s.bus, 1);
  if (r >= 0) r = sd_bus_start(s.bus);
  // With claim_name off, the objects are served all the same, but nobody owns org.bluez, so a
  // client sees a bus without BlueZ.
  if (r >= 0 && options.claim_name) r = sd_bus_request_name(s.bus, "org.bluez", 0);
  if (r >= 0) r = sd_bus_add_fallback(s.bus, &s.fallback, "/", dispatch, &s);
  if (r < 0) return std::unexpected("fake bluez: " + std::string(std::strerror(-r)));
  s.objects["/"];  // the object manager's own path
  s.objects.erase("/");
  // Has to exist before the thread starts, because run() polls it at once and run_job() writes to
  // it.
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.thread = std::thread([&s] { s.run(); });
  // Goes through run_job, so it needs the running thread; any earlier and the job would sit in the
  // queue until the limit.
  fake->add_adapter("hci0", "00:1A:7D:DA:71:13");
  return fake;
}

FakeBluez::FakeBluez(std::unique_ptr<State> st) : st_(std::move(st)) {}

// The thread is joined first, since it uses all that is released below. The slots go before the
// connection they belong to, and the daemon goes last so that the final flush still has a peer.
FakeBluez::~FakeBluez() {
  // Not joinable when start() failed before launching the thread; then there is nothing to wake or
  // join.
  if (st_->thread.joinable()) {
    {
      std::lock_guard lk(st_->m);
      st_->stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(st_->wake_fd, &one, sizeof one);
    st_->thread.join();
  }
  sd_bus_slot_unref(st_->app_match);
  sd_bus_slot_unref(st_->fallback);
  if (st_->bus) sd_bus_flush_close_unref(st_->bus);
  if (st_->wake_fd >= 0) ::close(st_->wake_fd);
  st_->daemon.reset();
}

const std::string& FakeBluez::address() const { return st_->address; }

void FakeBluez::add_adapter(const std::string& name, const std::string& address) {
  st_->run_job([&] {
    const auto path = adapter_path(name);
    st_->objects[path][adapter_iface] =
        Props{{"Address", address}, {"Name", name}, {"Alias", name}, {"Powered", true}, {"Discovering", false}};
    // These interfaces have no properties, but the empty entries matter: handle() rejects a call
    // whose interface is not listed on the object.
    st_->objects[path]["org.bluez.GattManager1"] = {};
    st_->objects[path]["org.bluez.LEAdvertisingManager1"] = {};
    st_->emit_added(path, {adapter_iface, "org.bluez.GattManager1", "org.bluez.LEAdvertisingManager1"});
  });
}

// Records the device and exports it only if it is already known, or if discovery is running and
// the filter admits it. Otherwise it stays out of the object tree until StartDiscovery picks it
// up. Address AA:BB:CC:00:11:22 becomes /org/bluez/hci0/dev_AA_BB_CC_00_11_22.
void FakeBluez::add_device(FakeBluezDevice device) {
  st_->run_job([&] {
    std::string id = device.address;
    for (auto& ch : id)
      if (ch == ':') ch = '_';
    const auto path = adapter_path("hci0") + "/dev_" + id;
    const bool known = device.known;
    auto& d = st_->devices[path];
    d.spec = std::move(device);
    d.adapter = adapter_path("hci0");
    const bool discovering = prop_or(st_->objects[d.adapter][adapter_iface], "Discovering", false);
    if (known || (discovering && State::admitted(d.spec, st_->discovery_uuids))) st_->export_device(path, true);
  });
}

// Delivers the value as a PropertiesChanged signal, and set() also stores it, so a later ReadValue
// returns it. Nothing happens for an unknown device, a device without its GATT tree, or a
// characteristic on which the backend has not called StartNotify.
void FakeBluez::notify(const std::string& device, const core::Uuid& characteristic, core::Bytes value) {
  st_->run_job([&] {
    const auto path = st_->char_path(st_->device_by_address(device), characteristic);
    if (path.empty() || !prop_or(st_->objects[path][char_iface], "Notifying", false)) return;
    st_->set(path, char_iface, {{"Value", std::move(value)}});
  });
}

void FakeBluez::drop_link(const std::string& device) {
  st_->run_job([&] {
    const auto path = st_->device_by_address(device);
    if (!path.empty()) st_->end_link(path);
  });
}

void FakeBluez::remove_device(const std::string& device) {
  st_->run_job([&] {
    const auto path = st_->device_by_address(device);
    if (path.empty()) return;
    // The order counts: end_link removes the GATT objects below the device and looks the record up
    // with devices[path], which would create a blank one if it had been erased already.
    st_->end_link(path);
    st_->remove_object(path);
    st_->devices.erase(path);
  });
}

// The getters only read state, so they take the mutex themselves instead of queuing a job, and
// return copies that stay valid once the bus thread moves on.
std::vector<FakeBluezWrite> FakeBluez::writes(const std::string& device) const {
  std::lock_guard lk(st_->m);
  const auto path = st_->device_by_address(device);
  return path.empty() ? std::vector<FakeBluezWrite>{} : st_->devices.at(path).writes;
}

bool FakeBluez::notifying(const std::string& device, const core::Uuid& characteristic) const {
  std::lock_guard lk(st_->m);
  const auto path = st_->char_path(st_->device_by_address(device), characteristic);
  // The emptiness test comes first because objects[path] would otherwise insert an object with an
  // empty path, which GetManagedObjects would then try to list.
  return !path.empty() && prop_or(st_->objects[path][char_iface], "Notifying", false);
}

std::vector<std::string> FakeBluez::discovery_uuids() const {
  std::lock_guard lk(st_->m);
  return st_->discovery_uuids;
}
std::string FakeBluez::discovery_transport() const {
  std::lock_guard lk(st_->m);
  return st_->discovery_transport;
}
bool FakeBluez::discovering() const {
  std::lock_guard lk(st_->m);
  return prop_or(st_->objects[adapter_path("hci0")][adapter_iface], "Discovering", false);
}

std::vector<FakeBluezAppCharacteristic> FakeBluez::application() const {
  std::lock_guard lk(st_->m);
  std::vector<FakeBluezAppCharacteristic> out;
  for (const auto& [p, c] : st_->app_chars) out.push_back(c);
  return out;
}
std::optional<core::Uuid> FakeBluez::application_service() const {
  std::lock_guard lk(st_->m);
  return st_->app_service;
}
std::optional<FakeBluezAdvertisement> FakeBluez::advertisement() const {
  std::lock_guard lk(st_->m);
  return st_->advertisement;
}

std::expected<void, std::string> FakeBluez::remote_write(const core::Uuid& characteristic, core::Bytes value,
                                                         const std::string& type) {
  auto r = st_->call_app(characteristic, "WriteValue", [&](sd_bus_message* m) {
    int rc = append_bytes(m, value);
    // The explicit uint16_t selects the 16-bit alternative of the property variant, and with it
    // the D-Bus type the application receives.
    if (rc >= 0) rc = append_props(m, Props{{"type", type}, {"offset", std::uint16_t{0}}});
    return rc;
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<core::Bytes, std::string> FakeBluez::remote_read(const core::Uuid& characteristic) {
  // The options dictionary is empty but still sent, since ReadValue takes one argument of type
  // a{sv}.
  return st_->call_app(characteristic, "ReadValue", [](sd_bus_message* m) { return append_props(m, Props{}); });
}

// Subscribing is recorded by call_app as it sends StartNotify; unsubscribing is recorded here,
// after the answer, so values sent before StopNotify is answered still count. The entry is dropped
// even when the call failed.
std::expected<void, std::string> FakeBluez::remote_subscribe(const core::Uuid& characteristic, bool on) {
  auto r = st_->call_app(characteristic, on ? "StartNotify" : "StopNotify", {});
  if (!on) {
    std::lock_guard lk(st_->m);
    for (const auto& [p, c] : st_->app_chars)
      if (c.uuid == characteristic) st_->app_subscribed.erase(p);
  }
  if (!r) return std::unexpected(r.error());
  return {};
}

// count is the total received so far, not the number of new ones, as the list is not emptied here.
// After two notifications, waiting for 2 returns at once and waiting for the next takes 3. When
// the limit passes, the shorter list is returned, so callers have to check its size.
std::vector<std::pair<core::Uuid, core::Bytes>> FakeBluez::wait_notifications(std::size_t count) {
  std::unique_lock lk(st_->m);
  st_->cv.wait_for(lk, st_->options.limit, [&] { return st_->app_notifications.size() >= count; });
  return st_->app_notifications;
}

}  // namespace zv::testkit
