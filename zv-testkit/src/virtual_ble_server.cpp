#include <zv/testkit/virtual_ble_server.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <zv/platform/ble_virtual.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/unix_listener.hpp>

namespace zv::testkit {

namespace pb = zv::platform::ble;
namespace cb = zv::core::cbor;
using pb::wire::Kind;
using pb::wire::Message;

namespace {

// How long a remote read waits for the client's handler before it answers with no bytes.
constexpr auto read_answer_wait = std::chrono::seconds(2);

cb::CborValue num(std::uint64_t v) { return cb::CborValue::unsigned_integer(v); }
cb::CborValue kind(Kind k) { return num(static_cast<std::uint64_t>(k)); }

// The device's one link serves every client that connected it, as a stack shares a device's link
// among its applications: how many clients hold each link. A client that goes away only lets go
// of its hold; the link closes with the last one. Closing it outright would drop the link that the
// next client (the next run of a program) has just connected, when the teardown of the one before
// comes late. Likewise the one local GATT server: the teardown of a client withdraws its service
// only when no other client has taken the server since. Only touched on the executor.
struct Holds {
  std::map<std::shared_ptr<pb::Peripheral>, int> links;
  const void* gatt_user = nullptr;
};

// One client: its requests run as tasks on the backend's executor.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::any_io_executor ex, std::shared_ptr<pb::BleBackend> backend, std::shared_ptr<Holds> holds)
      : ex_(std::move(ex)), backend_(std::move(backend)), holds_(std::move(holds)) {}

  void start(int fd, std::function<void(Connection*)> on_gone) {
    on_gone_ = std::move(on_gone);
    link_.start(
        fd, [this](Message m) { on_message(std::move(m)); }, [this] { on_close(); });
  }
  void shutdown() { link_.shutdown(); }
  // Ends the connection and waits for its reader thread, which may still be reporting the close
  // on the executor: the server's owner destroys the executor next.
  void close_link() { link_.close(); }
  bool closed() const { return closed_.load(); }

 private:
  using Result = std::expected<cb::CborValue, pb::BleBackendError>;

  void send(const Message& m) { (void)link_.send(m); }

  void on_message(Message m) {
    // The request reached the adapter now: what follows until its device takes it is the
    // adapter's own way from the radio to the firmware.
    const auto arrived = std::chrono::steady_clock::now();
    const auto k = pb::wire::kind_of(m);
    if (k == Kind::ReadAnswer) {
      pb::wire::Fields f(m);
      const auto call = f.u64();
      auto value = f.bytes();
      if (!f.ok()) return;
      std::lock_guard lk(reads_m_);
      if (auto it = reads_.find(call); it != reads_.end()) {
        it->second.set_value(std::move(value));
        reads_.erase(it);
      }
      return;
    }
    // The server may be letting go of this connection while its last messages arrive.
    auto self = weak_from_this().lock();
    if (!self) return;
    if (k == Kind::ReleaseStream) {
      pb::wire::Fields f(m);
      const auto stream = f.u64();
      asio::post(ex_, [self, stream] {
        self->released_.insert(stream);
        if (auto it = self->closers_.find(stream); it != self->closers_.end()) it->second();
      });
      return;
    }
    asio::co_spawn(ex_, handle(self, std::move(m), arrived), asio::detached);
  }

  void on_close() {
    closed_ = true;
    {
      // A remote read still waiting gets no answer now.
      std::lock_guard lk(reads_m_);
      for (auto& [id, p] : reads_) p.set_value(core::Bytes{});
      reads_.clear();
    }
    auto self = weak_from_this().lock();
    if (self) asio::post(ex_, [self] { self->tear_down(); });
  }

  // What a stack does for an application that went away: its streams end, its connections
  // close and its service is withdrawn.
  void tear_down() {
    auto closers = closers_;
    for (auto& [id, close] : closers) close();
    asio::co_spawn(ex_, release(shared_from_this()), asio::detached);
  }

  static asio::awaitable<void> release(std::shared_ptr<Connection> self) {
    auto connected = std::move(self->connected_);
    self->connected_.clear();
    for (const auto& p : connected) {
      if (!self->let_go(p)) continue;
      auto r = co_await p->disconnect();
      (void)r;
    }
    if (self->gatt_ && self->holds_->gatt_user == self.get()) {
      self->holds_->gatt_user = nullptr;
      co_await self->gatt_->stop();
    }
    self->gatt_.reset();
    if (self->on_gone_) self->on_gone_(self.get());
  }

  void hold(const std::shared_ptr<pb::Peripheral>& p) {
    if (connected_.insert(p).second) ++holds_->links[p];
  }
  // True when no other client holds the link any more.
  bool let_go(const std::shared_ptr<pb::Peripheral>& p) {
    auto it = holds_->links.find(p);
    if (it == holds_->links.end() || --it->second > 0) return false;
    holds_->links.erase(it);
    return true;
  }

  Result error(std::string text) { return std::unexpected(pb::BleBackendError{std::move(text)}); }
  Result error(pb::BleBackendError e) { return std::unexpected(std::move(e)); }

  Result adapter(std::uint64_t a, std::shared_ptr<pb::Adapter>* out) {
    if (a >= adapters_.size()) return error("unknown adapter");
    *out = adapters_[a];
    return cb::CborValue{};
  }

  asio::awaitable<Result> peripheral(std::uint64_t a, std::string id, std::shared_ptr<pb::Peripheral>* out) {
    if (auto it = peripherals_.find({a, id}); it != peripherals_.end()) {
      *out = it->second;
      co_return cb::CborValue{};
    }
    std::shared_ptr<pb::Adapter> ad;
    auto ok = adapter(a, &ad);
    if (!ok) co_return ok;
    auto p = co_await ad->peripheral(id);
    if (!p) co_return error(p.error());
    peripherals_[{a, id}] = *p;
    *out = *p;
    co_return cb::CborValue{};
  }

  template <class T>
  static Result done(const pb::BackendResult<T>& r) {
    if (!r) return std::unexpected(r.error());
    return cb::CborValue{};
  }

  static asio::awaitable<void> forward_events(std::shared_ptr<Connection> self, std::uint64_t stream,
                                              core::ChannelReceiver<pb::CentralEvent> rx) {
    self->closers_[stream] = [&rx] { rx.close(); };
    for (;;) {
      auto e = co_await rx.recv();
      if (!e) break;
      self->send(Message{kind(Kind::Event), num(stream), pb::wire::to_value(*e)});
    }
    self->end_stream(stream);
  }

  static asio::awaitable<void> forward_notifications(std::shared_ptr<Connection> self, std::uint64_t stream,
                                                     core::ChannelReceiver<pb::Notification> rx) {
    self->closers_[stream] = [&rx] { rx.close(); };
    for (;;) {
      auto n = co_await rx.recv();
      if (!n) break;
      self->send(Message{kind(Kind::Notification), num(stream), pb::wire::to_value(n->characteristic),
                         cb::CborValue::bytes(n->value)});
    }
    self->end_stream(stream);
  }

  void end_stream(std::uint64_t stream) {
    closers_.erase(stream);
    if (!released_.erase(stream)) send(Message{kind(Kind::StreamEnd), num(stream)});
  }

  pb::GattServerHandlers gatt_handlers() {
    std::weak_ptr<Connection> weak = weak_from_this();
    pb::GattServerHandlers h;
    h.on_write = [weak](const core::Uuid& ch, core::Bytes value) {
      if (auto self = weak.lock())
        self->send(Message{kind(Kind::GattWrite), pb::wire::to_value(ch), cb::CborValue::bytes(value)});
    };
    h.on_subscription = [weak](const core::Uuid& ch, bool on) {
      if (auto self = weak.lock())
        self->send(Message{kind(Kind::GattSubscription), pb::wire::to_value(ch), cb::CborValue::boolean(on)});
    };
    h.on_read = [weak](const core::Uuid& ch) -> core::Bytes {
      auto self = weak.lock();
      if (!self || self->closed()) return {};
      std::future<core::Bytes> answer;
      std::uint64_t call = 0;
      {
        std::lock_guard lk(self->reads_m_);
        call = self->next_read_++;
        answer = self->reads_[call].get_future();
      }
      self->send(Message{kind(Kind::GattRead), num(call), pb::wire::to_value(ch)});
      if (answer.wait_for(read_answer_wait) != std::future_status::ready) {
        std::lock_guard lk(self->reads_m_);
        self->reads_.erase(call);
        return {};
      }
      return answer.get();
    };
    return h;
  }

  std::shared_ptr<pb::GattServer> gatt() {
    if (!gatt_) gatt_ = backend_->gatt_server();
    holds_->gatt_user = this;
    return gatt_;
  }

  static asio::awaitable<void> handle(std::shared_ptr<Connection> self, Message m, ArrivalTime arrived) {
    pb::wire::Fields f(m);
    const auto k = pb::wire::kind_of(m);
    const auto id = f.u64();
    Result r = co_await self->run(k, f, arrived);
    Message reply{kind(Kind::Reply), num(id)};
    if (r) {
      reply.push_back(cb::CborValue::boolean(true));
      reply.push_back(std::move(*r));
    } else {
      reply.push_back(cb::CborValue::boolean(false));
      reply.push_back(cb::CborValue::text(r.error().text));
      reply.push_back(cb::CborValue::boolean(r.error().kind == pb::BleBackendError::Kind::LinkLost));
    }
    self->send(reply);
  }

  asio::awaitable<Result> run(Kind k, pb::wire::Fields& f, ArrivalTime arrived) {
    auto self = shared_from_this();
    const auto malformed = error("malformed request");
    switch (k) {
      case Kind::Adapters: {
        if (!central_) central_ = backend_->central();
        auto list = co_await central_->adapters();
        if (!list) co_return error(list.error());
        cb::CborArray handles;
        for (auto& a : *list) {
          handles.push_back(num(adapters_.size()));
          adapters_.push_back(std::move(a));
        }
        co_return cb::CborValue(std::move(handles));
      }
      case Kind::AdapterInfo:
      case Kind::Events:
      case Kind::StartScan:
      case Kind::StopScan:
      case Kind::Peripherals:
      case Kind::Peripheral: {
        std::shared_ptr<pb::Adapter> a;
        auto ok = adapter(f.u64(), &a);
        if (!ok) co_return ok;
        if (k == Kind::AdapterInfo) {
          auto info = co_await a->adapter_info();
          if (!info) co_return error(info.error());
          co_return cb::CborValue::text(*info);
        }
        if (k == Kind::Events) {
          const auto stream = f.u64();
          if (!f.ok()) co_return malformed;
          auto rx = co_await a->events();
          if (!rx) co_return error(rx.error());
          asio::co_spawn(ex_, forward_events(self, stream, std::move(*rx)), asio::detached);
          co_return cb::CborValue{};
        }
        if (k == Kind::StartScan) {
          auto filter = pb::wire::uuids_from(f.value());
          if (!f.ok() || !filter) co_return malformed;
          co_return done(co_await a->start_scan(std::move(*filter)));
        }
        if (k == Kind::StopScan) co_return done(co_await a->stop_scan());
        if (k == Kind::Peripherals) {
          auto list = co_await a->peripherals();
          if (!list) co_return error(list.error());
          cb::CborArray ids;
          for (const auto& p : *list) ids.push_back(cb::CborValue::text(p->id()));
          co_return cb::CborValue(std::move(ids));
        }
        const auto pid = f.text();
        if (!f.ok()) co_return malformed;
        auto p = co_await a->peripheral(pid);
        if (!p) co_return error(p.error());
        co_return cb::CborValue::text((*p)->id());
      }
      case Kind::Publish: {
        auto s = pb::wire::local_service_from(f.value());
        if (!f.ok() || !s) co_return malformed;
        auto h = gatt_handlers();
        co_return done(co_await gatt()->publish(std::move(*s), std::move(h)));
      }
      case Kind::StartAdvertising: {
        auto a = pb::wire::advertisement_from(f.value());
        if (!f.ok() || !a) co_return malformed;
        co_return done(co_await gatt()->start_advertising(std::move(*a)));
      }
      case Kind::StopAdvertising:
        co_return done(co_await gatt()->stop_advertising());
      case Kind::Notify: {
        const auto ch = f.uuid();
        const auto value = f.bytes();
        if (!f.ok()) co_return malformed;
        co_return done(co_await gatt()->notify(ch, value));
      }
      case Kind::StopServer: {
        co_await gatt()->stop();
        co_return cb::CborValue{};
      }
      default:
        break;
    }
    // Operations on one peripheral: [adapter, id, ...].
    const auto a = f.u64();
    const auto pid = f.text();
    if (!f.ok()) co_return malformed;
    std::shared_ptr<pb::Peripheral> p;
    auto found = co_await peripheral(a, pid, &p);
    if (!found) co_return found;
    switch (k) {
      case Kind::Properties: {
        auto props = co_await p->properties();
        if (!props) co_return error(props.error());
        co_return pb::wire::to_value(*props);
      }
      case Kind::Connect: {
        auto r = co_await p->connect();
        if (r) hold(p);
        co_return done(r);
      }
      case Kind::Disconnect: {
        // The client asked for it: the link closes whoever else holds it.
        if (connected_.erase(p)) let_go(p);
        co_return done(co_await p->disconnect());
      }
      case Kind::IsConnected: {
        auto r = co_await p->is_connected();
        if (!r) co_return error(r.error());
        co_return cb::CborValue::boolean(*r);
      }
      case Kind::DiscoverServices: {
        auto r = co_await p->discover_services();
        if (!r) co_return error(r.error());
        cb::CborArray list;
        for (const auto& s : p->services()) list.push_back(pb::wire::to_value(s));
        co_return cb::CborValue(std::move(list));
      }
      case Kind::Read:
      case Kind::Write:
      case Kind::Subscribe:
      case Kind::Unsubscribe: {
        auto c = pb::wire::characteristic_from(f.value());
        if (!c) co_return malformed;
        if (k == Kind::Read) {
          auto r = co_await p->read(*c);
          if (!r) co_return error(r.error());
          co_return cb::CborValue::bytes(*r);
        }
        if (k == Kind::Subscribe) co_return done(co_await p->subscribe(*c));
        if (k == Kind::Unsubscribe) co_return done(co_await p->unsubscribe(*c));
        const auto value = f.bytes();
        const bool with_response = f.boolean();
        if (!f.ok()) co_return malformed;
        auto written = co_await write_arrived(
            *p, *c, value, with_response ? pb::WriteType::WithResponse : pb::WriteType::WithoutResponse, arrived);
        co_return done(written);
      }
      case Kind::Notifications: {
        const auto stream = f.u64();
        if (!f.ok()) co_return malformed;
        auto rx = co_await p->notifications();
        if (!rx) co_return error(rx.error());
        asio::co_spawn(ex_, forward_notifications(self, stream, std::move(*rx)), asio::detached);
        co_return cb::CborValue{};
      }
      default:
        co_return error("unknown request");
    }
  }

  asio::any_io_executor ex_;
  std::shared_ptr<pb::BleBackend> backend_;
  std::shared_ptr<Holds> holds_;
  platform::wire::LockedFrameLink link_;
  std::function<void(Connection*)> on_gone_;
  std::atomic<bool> closed_{false};
  // The rest is only touched on the executor.
  std::shared_ptr<pb::Central> central_;
  std::shared_ptr<pb::GattServer> gatt_;
  std::vector<std::shared_ptr<pb::Adapter>> adapters_;
  std::map<std::pair<std::uint64_t, std::string>, std::shared_ptr<pb::Peripheral>> peripherals_;
  std::set<std::shared_ptr<pb::Peripheral>> connected_;
  std::map<std::uint64_t, std::function<void()>> closers_;
  std::set<std::uint64_t> released_;
  // Remote reads waiting for the client's answer; the reader thread fulfils them.
  std::mutex reads_m_;
  std::uint64_t next_read_ = 1;
  std::map<std::uint64_t, std::promise<core::Bytes>> reads_;
};

}  // namespace

struct VirtualBleServer::Impl {
  asio::any_io_executor ex;
  std::shared_ptr<pb::BleBackend> backend;
  std::shared_ptr<Holds> holds = std::make_shared<Holds>();
  std::unique_ptr<UnixListener> listener;
  mutable std::mutex m;
  std::condition_variable gone;
  std::vector<std::shared_ptr<Connection>> connections;
  bool stopped = false;
  std::weak_ptr<Impl> weak_self;

  void serve(int fd) {
    auto c = std::make_shared<Connection>(ex, backend, holds);
    std::lock_guard lk(m);
    if (stopped) {
      ::close(fd);
      return;
    }
    connections.push_back(c);
    c->start(fd, [weak = weak_self](Connection* dropped) {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<Connection> keep;  // released outside the lock
      std::lock_guard lk2(self->m);
      std::erase_if(self->connections, [&](const auto& x) {
        if (x.get() != dropped) return false;
        keep = x;
        return true;
      });
      self->gone.notify_all();
    });
  }
};

VirtualBleServer::VirtualBleServer(asio::any_io_executor ex, std::shared_ptr<pb::BleBackend> backend, std::string path)
    : impl_(std::make_shared<Impl>()) {
  impl_->weak_self = impl_;
  impl_->ex = std::move(ex);
  impl_->backend = std::move(backend);
  impl_->listener = std::make_unique<UnixListener>(std::move(path), [impl = impl_.get()](int fd) { impl->serve(fd); });
}

VirtualBleServer::~VirtualBleServer() {
  stop();
  // Connections hold the reader threads; joining them here keeps none running past the server.
  std::vector<std::shared_ptr<Connection>> rest;
  {
    std::lock_guard lk(impl_->m);
    rest.swap(impl_->connections);
  }
  for (const auto& c : rest) c->close_link();
  rest.clear();
}

bool VirtualBleServer::wait_until_gone(std::chrono::milliseconds limit, std::size_t remaining) {
  std::unique_lock lk(impl_->m);
  return impl_->gone.wait_for(lk, limit, [&] { return impl_->connections.size() <= remaining; });
}

const std::string& VirtualBleServer::path() const { return impl_->listener->path(); }

int VirtualBleServer::clients() const {
  std::lock_guard lk(impl_->m);
  int n = 0;
  for (const auto& c : impl_->connections) n += c->closed() ? 0 : 1;
  return n;
}

void VirtualBleServer::stop() {
  std::vector<std::shared_ptr<Connection>> conns;
  {
    std::lock_guard lk(impl_->m);
    if (impl_->stopped) return;
    impl_->stopped = true;
    conns = impl_->connections;
  }
  impl_->listener->stop();
  for (const auto& c : conns) c->shutdown();
}

}  // namespace zv::testkit
