// The system Bluetooth stack: BlueZ over the system D-Bus. The central side works on BlueZ's
// adapter, device and GATT objects; the GATT server side lives in ble_linux_gatt_server.cpp.
// When the bus or BlueZ cannot be reached, every operation fails at once with the reason, so
// the link layer reports that there is no adapter instead of waiting.
#include "ble_linux_bus.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <set>

#include <zv/core/standard_streams.hpp>

namespace zv::platform::ble {
namespace bluez {
namespace {

bool error_is(const BleBackendError* f, std::string_view name) { return f && f->text.starts_with(name); }

// Answers `done` from a reply that carries nothing.
void settle(Done<void>& done, const BleBackendError* failure) {
  if (failure)
    (void)done.send(std::unexpected(*failure));
  else
    (void)done.send(BackendResult<void>{});
}

// Runs `fn(path, device, done)` on the bus thread once the mirror is loaded and the device of
// `id` under `adapter` is known; otherwise answers `done` with the reason.
template <class T, class F>
void with_device(Bus& b, std::string adapter, std::string id, Done<T> done, F fn) {
  b.with_objects([&b, adapter = std::move(adapter), id = std::move(id), done = std::move(done),
                  fn = std::move(fn)](const BleBackendError* failure) mutable {
    if (failure) {
      (void)done.send(std::unexpected(*failure));
      return;
    }
    const auto path = b.device_path(adapter, id);
    if (path.empty()) {
      (void)done.send(std::unexpected(error("unknown device " + id)));
      return;
    }
    fn(path, b.devices[path], std::move(done));
  });
}

template <class T>
using Job = std::move_only_function<void(Bus&, Done<T>)>;

class LinuxPeripheral final : public Peripheral {
 public:
  LinuxPeripheral(std::shared_ptr<Backend> be, std::string adapter, std::string id)
      : be_(std::move(be)), adapter_(std::move(adapter)), id_(std::move(id)) {}

  std::string id() const override { return id_; }

  asio::awaitable<BackendResult<PeripheralProperties>> properties() override {
    Job<PeripheralProperties> job = [a = adapter_, id = id_](Bus& b, Done<PeripheralProperties> done) {
      with_device(b, a, id, std::move(done),
                  [](const std::string&, DeviceObj& d, Done<PeripheralProperties> done) { (void)done.send(d.props); });
    };
    co_return co_await on_bus<PeripheralProperties>(be_->thread, std::move(job));
  }

  // A link that was down until our Connect is this process's to close; a link found up is
  // another client's (BlueZ's Disconnect would end it for every client) and stays up.
  // Success sets the link state at once: the reply may overtake BlueZ's Connected signal, and
  // the caller's next step (discovery, a stream) must see the link as it now is.
  asio::awaitable<BackendResult<void>> connect() override {
    Job<void> job = [a = adapter_, id = id_](Bus& b, Done<void> done) {
      with_device(b, a, id, std::move(done), [&b](const std::string& path, DeviceObj& d, Done<void> done) {
        // The process is on its way out: a link opened now would outlive it.
        if (b.released) return (void)done.send(std::unexpected(error("the program is ending")));
        const std::uint64_t call = ++b.connect_calls;
        if (!d.connected) b.opening[path] = call;
        b.call(
            bluez_name, path, device_iface, "Connect", {},
            [&b, path, call, done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable {
              // Still ours unless a disconnection or the release took it back while the call ran.
              auto it = b.opening.find(path);
              const bool ours = it != b.opening.end() && it->second == call;
              if (ours) b.opening.erase(it);
              // BlueZ has the Connect it left unanswered and may act on it yet: the attempt is
              // ended (BlueZ ends one on Disconnect) so that no link comes up that nobody would
              // close. Nobody waits for that answer, which may not come either.
              if (f && ours && unanswered(*f))
                b.call(
                    bluez_name, path, device_iface, "Disconnect", {}, [](sd_bus_message*, const BleBackendError*) {},
                    Wait::disconnection);
              if (f && !error_is(f, "org.bluez.Error.AlreadyConnected")) return settle(done, f);
              b.set_link(path, true);
              if (ours && !f) b.opened_links.insert(path);
              settle(done, nullptr);
            },
            Wait::air);
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> disconnect() override { co_return co_await end_link(Whose::ours); }

  asio::awaitable<BackendResult<void>> drop_link() override { co_return co_await end_link(Whose::anyone); }

  asio::awaitable<BackendResult<bool>> is_connected() override {
    Job<bool> job = [a = adapter_, id = id_](Bus& b, Done<bool> done) {
      with_device(b, a, id, std::move(done),
                  [](const std::string&, DeviceObj& d, Done<bool> done) { (void)done.send(d.connected); });
    };
    co_return co_await on_bus<bool>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> discover_services() override {
    // BlueZ discovers on its own after connecting; the tree is complete once ServicesResolved.
    Job<std::vector<Service>> job = [a = adapter_, id = id_](Bus& b, Done<std::vector<Service>> done) {
      with_device(b, a, id, std::move(done),
                  [&b](const std::string& path, DeviceObj& d, Done<std::vector<Service>> done) {
                    if (!d.connected)
                      (void)done.send(std::unexpected(BleBackendError::link_lost("not connected")));
                    else if (d.services_resolved)
                      (void)done.send(b.gatt_tree(path));
                    else
                      d.resolve_waiters.push_back(std::move(done));
                  });
    };
    auto tree = co_await on_bus<std::vector<Service>>(be_->thread, std::move(job));
    if (!tree) co_return std::unexpected(tree.error());
    std::lock_guard lk(m_);
    services_ = std::move(*tree);
    co_return BackendResult<void>{};
  }

  std::vector<Service> services() const override {
    std::lock_guard lk(m_);
    return services_;
  }

  asio::awaitable<BackendResult<core::Bytes>> read(Characteristic c) override {
    Job<core::Bytes> job = [a = adapter_, id = id_, c](Bus& b, Done<core::Bytes> done) {
      with_characteristic(b, a, id, c, std::move(done), [&b](const std::string& path, Done<core::Bytes> done) {
        const Bus::Append options = [](sd_bus_message* m) { return append_string_options(m, {}); };
        b.call(
            bluez_name, path, characteristic_iface, "ReadValue", options,
            [done = std::move(done)](sd_bus_message* reply, const BleBackendError* f) mutable {
              if (f) {
                (void)done.send(std::unexpected(*f));
                return;
              }
              core::Bytes value;
              if (read_byte_array(reply, value) < 0)
                (void)done.send(std::unexpected(error("ReadValue: unreadable reply")));
              else
                (void)done.send(std::move(value));
            },
            Wait::air);
      });
    };
    co_return co_await on_bus<core::Bytes>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> write(Characteristic c, core::Bytes value, WriteType type) override {
    Job<void> job = [a = adapter_, id = id_, c, v = std::move(value),
                     t = type == WriteType::WithResponse ? "request" : "command"](Bus& b, Done<void> done) {
      with_characteristic(b, a, id, c, std::move(done), [&b, v, t](const std::string& path, Done<void> done) {
        const Bus::Append args = [&v, t](sd_bus_message* m) {
          int r = append_bytes(m, v);
          if (r >= 0) r = append_string_options(m, {{"type", t}});
          return r;
        };
        b.call(
            bluez_name, path, characteristic_iface, "WriteValue", args,
            [done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable { settle(done, f); },
            Wait::air);
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> subscribe(Characteristic c) override {
    Job<void> job = [a = adapter_, id = id_, c](Bus& b, Done<void> done) {
      with_characteristic(b, a, id, c, std::move(done), [&b, a, id](const std::string& path, Done<void> done) {
        // Listen before asking: the first notification may overtake the reply.
        auto dev = b.device_path(a, id);
        b.devices[dev].subscribed.insert(path);
        b.call(
            bluez_name, path, characteristic_iface, "StartNotify", {},
            [&b, dev, path, done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable {
              if (f && !error_is(f, "org.bluez.Error.InProgress")) {
                if (auto it = b.devices.find(dev); it != b.devices.end()) it->second.subscribed.erase(path);
                settle(done, f);
                return;
              }
              settle(done, nullptr);
            },
            Wait::air);
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> unsubscribe(Characteristic c) override {
    Job<void> job = [a = adapter_, id = id_, c](Bus& b, Done<void> done) {
      with_characteristic(b, a, id, c, std::move(done), [&b, a, id](const std::string& path, Done<void> done) {
        b.devices[b.device_path(a, id)].subscribed.erase(path);
        b.call(
            bluez_name, path, characteristic_iface, "StopNotify", {},
            [done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable { settle(done, f); },
            Wait::air);
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<core::ChannelReceiver<Notification>>> notifications() override {
    auto channel = core::make_channel<Notification>(1024);
    Job<void> job = [a = adapter_, id = id_, tx = std::move(channel.first)](Bus& b, Done<void> done) mutable {
      with_device(b, a, id, std::move(done),
                  [tx = std::move(tx)](const std::string&, DeviceObj& d, Done<void> done) mutable {
                    // A stream taken while disconnected is already over.
                    if (d.connected)
                      d.streams.push_back(std::move(tx));
                    else
                      tx.close();
                    settle(done, nullptr);
                  });
    };
    auto r = co_await on_bus<void>(be_->thread, std::move(job));
    if (!r) co_return std::unexpected(r.error());
    co_return std::move(channel.second);
  }

 private:
  template <class T, class F>
  static void with_characteristic(Bus& b, std::string a, std::string id, Characteristic c, Done<T> done, F fn) {
    with_device(
        b, std::move(a), std::move(id), std::move(done),
        [&b, c = std::move(c), fn = std::move(fn)](const std::string& path, DeviceObj& d, Done<T> done) mutable {
          if (!d.connected) {
            (void)done.send(std::unexpected(BleBackendError::link_lost("not connected")));
            return;
          }
          auto cpath = b.characteristic_path(path, c);
          if (cpath.empty()) {
            (void)done.send(
                std::unexpected(error("characteristic " + c.uuid.to_string() + " of service " +
                                      c.service_uuid.to_string() + " is not known; discover services first")));
            return;
          }
          fn(cpath, std::move(done));
        });
  }

  enum class Whose : std::uint8_t { ours, anyone };

  // Disconnect, sent once per link: the link stops being this process's when the call goes, so
  // a Disconnect that BlueZ leaves unanswered is not sent again before the process ends.
  asio::awaitable<BackendResult<void>> end_link(Whose whose) {
    Job<void> job = [a = adapter_, id = id_, whose](Bus& b, Done<void> done) {
      with_device(b, a, id, std::move(done), [&b, whose](const std::string& path, DeviceObj&, Done<void> done) {
        const bool ours = (b.opened_links.erase(path) + b.opening.erase(path)) > 0;
        if (!ours && whose == Whose::ours) return settle(done, nullptr);
        b.call(
            bluez_name, path, device_iface, "Disconnect", {},
            [&b, path, done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable {
              if (f && !error_is(f, "org.bluez.Error.NotConnected")) return settle(done, f);
              b.set_link(path, false);
              settle(done, nullptr);
            },
            Wait::disconnection);
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  std::shared_ptr<Backend> be_;
  std::string adapter_;
  std::string id_;
  mutable std::mutex m_;
  std::vector<Service> services_;
};

std::shared_ptr<Peripheral> peripheral_handle(const std::shared_ptr<Backend>& be, const std::string& adapter,
                                              const std::string& id) {
  std::lock_guard lk(be->m);
  auto& slot = be->peripherals[adapter + "/" + id];
  auto p = slot.lock();
  if (!p) {
    p = std::make_shared<LinuxPeripheral>(be, adapter, id);
    slot = p;
  }
  return p;
}

class LinuxAdapter final : public Adapter {
 public:
  LinuxAdapter(std::shared_ptr<Backend> be, std::string path) : be_(std::move(be)), path_(std::move(path)) {}

  asio::awaitable<BackendResult<std::string>> adapter_info() override {
    Job<std::string> job = [p = path_](Bus& b, Done<std::string> done) {
      b.with_objects([&b, p, done = std::move(done)](const BleBackendError* f) mutable {
        auto it = f ? b.adapters.end() : b.adapters.find(p);
        if (f)
          (void)done.send(std::unexpected(*f));
        else if (it == b.adapters.end())
          (void)done.send(std::unexpected(error("the adapter is gone")));
        else
          (void)done.send(p.substr(p.rfind('/') + 1) + " " + it->second.address);
      });
    };
    co_return co_await on_bus<std::string>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<core::ChannelReceiver<CentralEvent>>> events() override {
    auto channel = core::make_channel<CentralEvent>(1024);
    Job<void> job = [p = path_, tx = std::move(channel.first)](Bus& b, Done<void> done) mutable {
      b.with_objects([&b, p, tx = std::move(tx), done = std::move(done)](const BleBackendError* f) mutable {
        auto it = f ? b.adapters.end() : b.adapters.find(p);
        if (f) return settle(done, f);
        if (it == b.adapters.end()) return (void)done.send(std::unexpected(error("the adapter is gone")));
        b.announce_present(p, tx);
        it->second.events.push_back(std::move(tx));
        settle(done, nullptr);
      });
    };
    auto r = co_await on_bus<void>(be_->thread, std::move(job));
    if (!r) co_return std::unexpected(r.error());
    co_return std::move(channel.second);
  }

  asio::awaitable<BackendResult<void>> start_scan(std::vector<core::Uuid> filter) override {
    Job<void> job = [p = path_, filter = std::move(filter)](Bus& b, Done<void> done) {
      b.with_objects([&b, p, filter, done = std::move(done)](const BleBackendError* f) mutable {
        if (f) return settle(done, f);
        // The process is on its way out: a discovery started now would outlive it.
        if (b.released) return (void)done.send(std::unexpected(error("the program is ending")));
        const Bus::Append args = [&filter](sd_bus_message* m) {
          int r = sd_bus_message_open_container(m, 'a', "{sv}");
          if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
          if (r >= 0) r = sd_bus_message_append(m, "s", "UUIDs");
          if (r >= 0) r = sd_bus_message_open_container(m, 'v', "as");
          if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
          for (const auto& u : filter)
            if (r >= 0) r = sd_bus_message_append(m, "s", u.to_string().c_str());
          if (r >= 0) r = sd_bus_message_close_container(m);
          if (r >= 0) r = sd_bus_message_close_container(m);
          if (r >= 0) r = sd_bus_message_close_container(m);
          if (r >= 0) r = sd_bus_message_append(m, "{sv}", "Transport", "s", "le");
          if (r >= 0) r = sd_bus_message_close_container(m);
          return r;
        };
        b.call(bluez_name, p, adapter_iface, "SetDiscoveryFilter", args,
               [&b, p, done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable {
                 if (f) return settle(done, f);
                 if (b.released) return (void)done.send(std::unexpected(error("the program is ending")));
                 ++b.discovery_starting[p];
                 b.call(bluez_name, p, adapter_iface, "StartDiscovery", {},
                        [&b, p, done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable {
                          if (--b.discovery_starting[p] == 0) b.discovery_starting.erase(p);
                          // The release stopped it meanwhile: its StopDiscovery went after this call.
                          if (b.released) return (void)done.send(std::unexpected(error("the program is ending")));
                          // Our session runs already: another scan of this process holds it.
                          if (error_is(f, "org.bluez.Error.InProgress")) f = nullptr;
                          if (!f) ++b.scans[p];
                          settle(done, f);
                        });
               });
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> stop_scan() override {
    Job<void> job = [p = path_](Bus& b, Done<void> done) {
      b.with_objects([&b, p, done = std::move(done)](const BleBackendError* f) mutable {
        if (f) return settle(done, f);
        // Another scan of this process still needs the discovery; and a stop of no scan of ours
        // (a caller that stops again what a lookup already stopped) must not reach BlueZ, where it
        // would end a discovery that is not its own.
        auto it = b.scans.find(p);
        if (it == b.scans.end()) return settle(done, nullptr);
        if (it->second > 1) {
          --it->second;
          return settle(done, nullptr);
        }
        b.scans.erase(p);
        b.call(bluez_name, p, adapter_iface, "StopDiscovery", {},
               [done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable { settle(done, f); });
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<std::vector<std::shared_ptr<Peripheral>>>> peripherals() override {
    auto ids = co_await device_ids({});
    if (!ids) co_return std::unexpected(ids.error());
    std::vector<std::shared_ptr<Peripheral>> out;
    for (const auto& id : *ids) out.push_back(peripheral_handle(be_, path_, id));
    co_return out;
  }

  asio::awaitable<BackendResult<std::shared_ptr<Peripheral>>> peripheral(std::string id) override {
    auto ids = co_await device_ids(id);
    if (!ids) co_return std::unexpected(ids.error());
    if (ids->empty()) co_return std::unexpected(error("unknown peripheral " + id));
    co_return peripheral_handle(be_, path_, ids->front());
  }

 private:
  // The ids of the adapter's devices; only the one matching `id` when it is given.
  asio::awaitable<BackendResult<std::vector<std::string>>> device_ids(std::optional<std::string> id) {
    Job<std::vector<std::string>> job = [p = path_, id = std::move(id)](Bus& b, Done<std::vector<std::string>> done) {
      b.with_objects([&b, p, id, done = std::move(done)](const BleBackendError* f) mutable {
        if (f) return (void)done.send(std::unexpected(*f));
        std::vector<std::string> out;
        if (id) {
          auto path = b.device_path(p, *id);
          if (!path.empty()) out.push_back(b.devices[path].address);
        } else {
          for (const auto& [path, d] : b.devices)
            if (d.adapter == p) out.push_back(d.address);
        }
        (void)done.send(std::move(out));
      });
    };
    co_return co_await on_bus<std::vector<std::string>>(be_->thread, std::move(job));
  }

  std::shared_ptr<Backend> be_;
  std::string path_;
};

class LinuxCentral final : public Central {
 public:
  explicit LinuxCentral(std::shared_ptr<Backend> be) : be_(std::move(be)) {}

  asio::awaitable<BackendResult<std::vector<std::shared_ptr<Adapter>>>> adapters() override {
    Job<std::vector<std::string>> job = [](Bus& b, Done<std::vector<std::string>> done) {
      b.with_objects([&b, done = std::move(done)](const BleBackendError* f) mutable {
        if (f) return (void)done.send(std::unexpected(*f));
        std::vector<std::string> paths;  // in path order: hci0 before hci1
        for (const auto& [path, a] : b.adapters) paths.push_back(path);
        (void)done.send(std::move(paths));
      });
    };
    auto paths = co_await on_bus<std::vector<std::string>>(be_->thread, std::move(job));
    if (!paths) co_return std::unexpected(paths.error());
    std::vector<std::shared_ptr<Adapter>> out;
    for (auto& p : *paths) out.push_back(std::make_shared<LinuxAdapter>(be_, std::move(p)));
    co_return out;
  }

 private:
  std::shared_ptr<Backend> be_;
};

// The backends alive in this process, for the disconnection before it ends. Never destroyed:
// it is read on the way out, after other threads may have begun to end.
struct LiveBackends {
  std::mutex m;
  std::vector<std::weak_ptr<Backend>> list;
};

LiveBackends& live_backends() {
  static auto* live = new LiveBackends;
  return *live;
}

void release_links_before_exit() { release_linux_links(std::chrono::milliseconds(2000)); }

class LinuxBackend final : public BleBackend {
 public:
  explicit LinuxBackend(BluezLimits limits) : be_(std::make_shared<Backend>(limits)) {
    auto& live = live_backends();
    {
      std::lock_guard lk(live.m);
      std::erase_if(live.list, [](const std::weak_ptr<Backend>& w) { return w.expired(); });
      live.list.push_back(be_);
    }
    core::at_exit_at_once(release_links_before_exit);
  }
  std::shared_ptr<Central> central() override { return std::make_shared<LinuxCentral>(be_); }
  std::shared_ptr<GattServer> gatt_server() override { return make_gatt_server(be_); }

 private:
  std::shared_ptr<Backend> be_;
};

// Set once the last copy is gone: every job and every answer that held one has finished.
class Settled {
 public:
  explicit Settled(std::promise<void> p) : p_(std::move(p)) {}
  ~Settled() { p_.set_value(); }
  Settled(const Settled&) = delete;
  Settled& operator=(const Settled&) = delete;

 private:
  std::promise<void> p_;
};

}  // namespace
}  // namespace bluez

void release_linux_links(std::chrono::milliseconds bound) {
  using namespace bluez;
  std::vector<std::shared_ptr<Backend>> backends;
  {
    auto& live = live_backends();
    std::lock_guard lk(live.m);
    for (const auto& w : live.list)
      if (auto be = w.lock()) backends.push_back(std::move(be));
  }
  std::promise<void> promise;
  auto settled = promise.get_future();
  {
    auto token = std::make_shared<Settled>(std::move(promise));
    for (const auto& be : backends)
      be->thread.post([token](Bus& b) {
        // A link whose Connect is still on its way is closed too: its reply may come after the
        // process has gone, and BlueZ ends a connection attempt on Disconnect. So is a discovery
        // still starting. A second release finds neither: it stops nothing twice.
        const auto paths = b.take_links();
        const auto discovering = b.discoveries_held();
        b.released = true;
        b.scans.clear();
        for (const auto& path : paths)
          b.call(
              bluez_name, path, device_iface, "Disconnect", {}, [token](sd_bus_message*, const BleBackendError*) {},
              Wait::disconnection);
        for (const auto& adapter : discovering)
          b.call(
              bluez_name, adapter, adapter_iface, "StopDiscovery", {},
              [token](sd_bus_message*, const BleBackendError*) {}, Wait::disconnection);
      });
  }
  // A job that the bus thread drops, or an answer that never comes, only shortens the wait.
  (void)settled.wait_for(bound);
}

std::shared_ptr<BleBackend> make_linux_ble_backend(asio::any_io_executor, BluezLimits limits) {
  return std::make_shared<bluez::LinuxBackend>(limits);
}

}  // namespace zv::platform::ble
