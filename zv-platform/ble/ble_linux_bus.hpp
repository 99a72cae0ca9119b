#pragma once
// Internals of the BlueZ backend, shared by the ble_linux*.cpp sources only.
//
// Threads: sd-bus is not thread-safe, so one bus thread owns the connection, the mirror of
// BlueZ's objects and our exported GATT application. The runtime hands it jobs (BusThread::post)
// and awaits their outcome on a one-slot channel, which resumes the coroutine on its own
// executor and lets a timeout or Ctrl+C abandon the wait; a reply that comes later finds the
// channel closed and is dropped. When the connection is lost or the backend goes away, every
// pending sender is destroyed, so no awaiting coroutine is left hanging.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/core/async_channel.hpp>
#include <zv/platform/ble.hpp>
#include <zv/platform/detail/bluez_objects.hpp>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace zv::platform::ble::bluez {

BleBackendError error(std::string text);

// Which of the backend's limits (BluezLimits) a call has.
enum class Wait : std::uint8_t { setup, air, disconnection };

// The start of the text of a call that BlueZ leaves unanswered.
inline constexpr std::string_view no_answer_text = "the Bluetooth service (BlueZ) does not answer";

// The failure of a call that BlueZ left unanswered (or that was never delivered to it).
inline bool unanswered(const BleBackendError& f) { return f.text.starts_with(no_answer_text); }

// An exported GATT application (ble_linux_gatt_server.cpp); destroying it withdraws its objects.
struct ServerApp {
  virtual ~ServerApp() = default;
};

// The bus thread's state: the connection, the mirror of BlueZ's objects (Objects, in
// zv/platform/detail/bluez_objects.hpp) and our exported applications.
class Bus : public Objects {
 public:
  explicit Bus(BluezLimits limits);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // The connection, opened on first use; nullptr with the reason when the bus cannot be reached.
  sd_bus* open(BleBackendError& why);
  sd_bus* raw() const { return bus_; }
  // Ends the connection: pending calls fail, streams close, the mirror is forgotten.
  void close();

  using Append = std::function<int(sd_bus_message*)>;
  // The reply, or the failure as text; `reply` is null on failure.
  using OnReply = std::move_only_function<void(sd_bus_message* reply, const BleBackendError* failure)>;
  // An asynchronous method call on the bus; `on_reply` runs on the bus thread exactly once, at
  // the latest when the limit of `wait` has passed (then with a failure that says BlueZ does not
  // answer: unanswered() holds for it).
  void call(const std::string& destination, const std::string& path, const char* iface, const char* member,
            const Append& append, OnReply on_reply, Wait wait = Wait::setup);

  // Runs `fn` once the mirror of BlueZ's objects is loaded (at once when it is), or with the
  // reason it could not be loaded.
  void with_objects(std::move_only_function<void(const BleBackendError* failure)> fn);

  // The mirror (Objects) is valid after with_objects succeeded.

  // Exported GATT applications, by server id.
  std::map<std::uint64_t, std::unique_ptr<ServerApp>> apps;

  // Discoveries this process's scans hold, by adapter path. BlueZ keeps one discovery session
  // per client: the first scan starts it, the last one to end stops it.
  std::map<std::string, unsigned> scans;
  // StartDiscovery calls on their way, by adapter path: their discovery is this process's to
  // stop once BlueZ acts on them.
  std::map<std::string, unsigned> discovery_starting;

  // Connect calls on their way for links that were down, by device path, each with the number
  // of its call: the link becomes this process's (opened_links) when its own call succeeds and
  // no disconnection or release took it back meanwhile.
  std::map<std::string, std::uint64_t> opening;
  std::uint64_t connect_calls = 0;
  // Set when the links and discoveries were released before the process ends: no link is
  // opened and no discovery started after it.
  bool released = false;

  // What BlueZ keeps on after this process has gone unless it is asked to end it: the links
  // this process opened or is opening (taken: none is its to close again), and the adapters
  // whose discovery it holds or is starting (BlueZ acts on a StartDiscovery on its way before a
  // StopDiscovery sent after it; after a release, which stopped those, none is starting).
  std::set<std::string> take_links();
  std::set<std::string> discoveries_held() const;

  // Signal entry points (public for the C callbacks).
  void on_interfaces_added(sd_bus_message* m);
  void on_interfaces_removed(sd_bus_message* m);
  void on_properties_changed(sd_bus_message* m);
  void on_owner_changed(sd_bus_message* m);

 private:
  void load_objects();
  void finish_loading(const BleBackendError* failure);
  // Reads an object's a{sa{sv}} and adds it to the mirror.
  void read_object(const std::string& path, sd_bus_message* m, bool announce);

  BluezLimits limits_;
  sd_bus* bus_ = nullptr;
  std::vector<sd_bus_slot*> matches_;
  enum class Load : std::uint8_t { none, loading, loaded } load_ = Load::none;
  std::vector<std::move_only_function<void(const BleBackendError*)>> load_waiters_;
};

struct BusThreadCore;

// The thread that owns a Bus. Jobs run in post order; jobs posted after destruction began are
// dropped (with their senders, so their callers see an error).
class BusThread {
 public:
  using Job = std::move_only_function<void(Bus&)>;
  explicit BusThread(BluezLimits limits);
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;
  void post(Job job);

 private:
  std::shared_ptr<BusThreadCore> core_;
  std::thread thread_;
};

// What the handles of one backend share: the bus thread, and one handle per known device so
// that services() agrees whichever handle discovered them.
struct Backend {
  explicit Backend(BluezLimits limits) : thread(limits) {}
  BusThread thread;
  std::mutex m;
  std::map<std::string, std::weak_ptr<Peripheral>> peripherals;  // by adapter path + "/" + id
};

std::shared_ptr<GattServer> make_gatt_server(std::shared_ptr<Backend> backend);

// Runs `job` on the bus thread and awaits what it sends on `done`. A job that drops `done`
// unanswered, or a connection that ends, gives an error instead of a hang.
template <class T>
asio::awaitable<BackendResult<T>> on_bus(BusThread& thread, std::move_only_function<void(Bus&, Done<T>)> job) {
  auto channel = core::make_channel<BackendResult<T>>(1);
  BusThread::Job wrapped = [job = std::move(job), tx = std::move(channel.first)](Bus& b) mutable {
    job(b, std::move(tx));
  };
  thread.post(std::move(wrapped));
  auto r = co_await channel.second.recv();
  if (r) co_return std::move(*r);
  if (r.error() == core::ChannelError::cancelled) co_return std::unexpected(error("operation cancelled"));
  co_return std::unexpected(error("the Bluetooth service went away before answering"));
}

// --- Message helpers ---------------------------------------------------------------------------

// Reads an a{sv} dictionary: `entry` is called with each key while the variant is next; it
// must consume the variant (the read_* helpers below do, whatever its type).
int read_dict(sd_bus_message* m, const std::function<int(const std::string& key)>& entry);

// Each reads one variant; on a type other than the expected one the value is skipped and the
// result is false.
bool read_string(sd_bus_message* m, std::string& out);  // "s" or "o"
bool read_bool(sd_bus_message* m, bool& out);
bool read_int16(sd_bus_message* m, std::int16_t& out);
bool read_uint16(sd_bus_message* m, std::uint16_t& out);
bool read_strings(sd_bus_message* m, std::vector<std::string>& out);  // "as" or "ao"
bool read_bytes(sd_bus_message* m, core::Bytes& out);
bool read_manufacturer_data(sd_bus_message* m, ManufacturerEntries& out);
bool read_service_data(sd_bus_message* m, ServiceDataEntries& out);
// Reads an a{sv} dictionary into values, by each variant's type; what was read before a failure
// is kept.
int read_properties(sd_bus_message* m, std::vector<Property>& out);
// Reads a bare "ay" (not in a variant).
int read_byte_array(sd_bus_message* m, core::Bytes& out);

// Appends "ay".
int append_bytes(sd_bus_message* m, std::span<const std::uint8_t> bytes);
// Appends a{sv} with string values.
int append_string_options(sd_bus_message* m, const std::vector<std::pair<std::string, std::string>>& options);


}  // namespace zv::platform::ble::bluez
