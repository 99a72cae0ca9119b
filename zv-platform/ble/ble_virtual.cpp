// The client of the virtual Bluetooth stack: each seam operation becomes a request on the
// socket, and the reader thread feeds replies, stream items and the remote central's GATT
// requests back (the wire form is in ble_virtual.hpp).

#include <cerrno>
#include <cstring>
#include <map>

#include <asio/this_coro.hpp>

#include <zv/core/runtime_loop.hpp>

#include <zv/platform/ble_virtual.hpp>

namespace zv::platform::ble {

namespace cb = zv::core::cbor;
using wire::Kind;
using wire::Message;

namespace {

// Room in each event and notification channel; a reply channel needs only one place.
constexpr std::size_t stream_capacity = 1024;

BleBackendError lost() { return BleBackendError{"connection to the virtual adapter lost"}; }

// T has to be named by the caller, since nothing in the argument tells which result is meant.
template <class T>
BackendResult<T> fail(BleBackendError e) {
  return std::unexpected(std::move(e));
}

cb::CborValue num(std::uint64_t v) { return cb::CborValue::unsigned_integer(v); }
cb::CborValue kind(Kind k) { return num(static_cast<std::uint64_t>(k)); }

// On success value is the result; on a refusal it may hold the error text, and only then does
// failure count.
struct Reply {
  bool ok = false;
  cb::CborValue value;
  BleBackendError::Kind failure = BleBackendError::Kind::Other;
};

// The one connection that all objects of a backend share. It is opened by the first call and never
// reopened: once failure_ is set, every later call returns it. m_ guards the maps, the handlers
// and the link pointer, and is released before channels are sent to or closed and before handlers
// run.
class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(std::string path) : path_(std::move(path)) {}
  // The link is destroyed after the lock is released, because a callback that is still running may
  // be waiting for m_. It also goes before the other members, which the callbacks use.
  ~Session() {
    std::unique_ptr<wire::FrameLink> link;
    {
      std::lock_guard lk(m_);
      link = std::move(link_);
    }
    link.reset();
  }

  // One request and its reply. `register_stream` runs under the lock before the request goes
  // out, so that a stream's first item always finds its receiver.
  asio::awaitable<BackendResult<cb::CborValue>> call(Kind k, Message args,
                                                     const std::function<void()>* register_stream = nullptr) {
    // One place is enough, as a request waits for a single reply.
    auto channel = core::make_channel<Reply>(1);
    auto& rx = channel.second;
    std::uint64_t id = 0;
    // Tells connect_locked where to read the socket. It is awaited before the lock is taken, so
    // that the coroutine never suspends while holding m_.
    const auto ex = co_await asio::this_coro::executor;
    {
      std::lock_guard lk(m_);
      // When connecting fails, nothing has been registered yet, so there is nothing to undo.
      if (auto e = connect_locked(ex)) co_return fail<cb::CborValue>(*e);
      id = next_id_++;
      // Entered before the request is sent; otherwise a quick reply would find no caller and be
      // dropped.
      pending_.emplace(id, std::move(channel.first));
      if (register_stream) (*register_stream)();
    }
    // The kind and the request id come first, then the arguments. A Connect with id 7 for device
    // "x" on adapter 2 becomes Connect, 7, 2, "x".
    Message m{kind(k), num(id)};
    for (auto& a : args) m.push_back(std::move(a));
    // Called without the lock, since send takes m_ itself and a std::mutex cannot be locked twice
    // by one thread.
    if (!send(m)) {
      forget(id);
      co_return fail<cb::CborValue>(lost());
    }
    auto r = co_await rx.recv();
    // The reply handler leaves the entry in place, so it is removed here on every outcome. After
    // on_close has emptied the map this erases nothing.
    forget(id);
    if (!r) {
      // A cancelled wait is told apart from a lost connection, for which on_close stored the
      // reason before it closed the channel.
      if (r.error() == core::ChannelError::cancelled) co_return fail<cb::CborValue>(BleBackendError{"cancelled"});
      co_return fail<cb::CborValue>(down_reason());
    }
    if (!r->ok) {
      // The server's own words are used when the refusal carries text, else a general sentence.
      const auto* text = r->value.get_if<std::string>();
      co_return fail<cb::CborValue>(
          BleBackendError{text ? *text : "the virtual adapter refused the request", r->failure});
    }
    co_return std::move(r->value);
  }

  // For requests where only success matters; the value of a good reply is dropped.
  asio::awaitable<BackendResult<void>> call_void(Kind k, Message args) {
    auto r = co_await call(k, std::move(args));
    if (!r) co_return std::unexpected(r.error());
    co_return BackendResult<void>{};
  }

  // The client picks stream ids, because the receiver must be registered before the request goes
  // out. Events and notifications share the counter, so an id is in use in at most one of the two
  // maps.
  std::uint64_t new_stream_id() {
    std::lock_guard lk(m_);
    return next_stream_++;
  }
  // Called from within `call`'s registration, under the lock.
  void add_events_locked(std::uint64_t id, core::ChannelSender<CentralEvent> tx) { events_.emplace(id, std::move(tx)); }
  void add_notifications_locked(std::uint64_t id, core::ChannelSender<Notification> tx) {
    notifications_.emplace(id, std::move(tx));
  }
  // The caller need not know the kind of stream: the id is erased from both maps, and an unknown
  // id does nothing.
  void drop_stream(std::uint64_t id) {
    std::lock_guard lk(m_);
    events_.erase(id);
    notifications_.erase(id);
  }

  // Replaces the whole set; a callback already under way goes on with the copy it took.
  void set_handlers(GattServerHandlers h) {
    std::lock_guard lk(m_);
    handlers_ = std::move(h);
  }

  // The proxy for a remote device: one per adapter and id, so that callers keep one handle.
  template <class P>
  std::shared_ptr<P> peripheral(std::uint64_t adapter, const std::string& id) {
    std::lock_guard lk(m_);
    auto& slot = peripherals_[{adapter, id}];
    // The slot is weak, so the map does not keep a proxy alive, and an expired one is made anew.
    // The cast from void cannot check the type, so every caller must use the same P.
    auto p = std::static_pointer_cast<P>(slot.lock());
    if (!p) {
      // The proxy owns a reference to this session; a strong reference back from the map would
      // keep both alive for ever. Its constructor runs under m_ and must not call into the
      // session.
      p = std::make_shared<P>(shared_from_this(), adapter, id);
      slot = p;
    }
    return p;
  }

 private:
  // On a runtime's loop the replies and stream items are read there, where the tasks that wait
  // for them run; elsewhere (a loop that a test runs until it has no work) by a thread.
  std::optional<BleBackendError> connect_locked(const asio::any_io_executor& ex) {
    // With a working link failure_ is empty, which means success. After a failed attempt or a
    // closed link it holds the reason, and no new attempt is made.
    if (link_ || failure_) return failure_;
    // Null when the executor is not a runtime's loop, which leaves the reading to a thread.
    auto* loop = core::runtime_loop_of(ex);
    auto fd = platform::wire::connect_unix(path_);
    if (!fd) {
      // Stored and not only returned, so that later calls fail at once with the same reason.
      failure_ = BleBackendError{fd.error() == ENAMETOOLONG ? "virtual adapter socket path too long: " + path_
                                                            : "cannot reach the virtual adapter at " + path_ + ": " +
                                                                  std::strerror(fd.error())};
      return failure_;
    }
    // The reading only runs while this session lives: the destructor ends it.
    link_ = std::make_unique<wire::FrameLink>(
        *fd, [this](Message m) { on_message(std::move(m)); }, [this] { on_close(); }, loop);
    return std::nullopt;
  }

  // Only the pointer is read under the lock; the write itself happens outside it. This holds
  // because link_, once set, is taken away only by the destructor, so the caller must keep the
  // session alive. False also means that there is no link yet.
  bool send(const Message& m) {
    wire::FrameLink* link = nullptr;
    {
      std::lock_guard lk(m_);
      link = link_.get();
    }
    return link && link->send(m);
  }

  void forget(std::uint64_t id) {
    std::lock_guard lk(m_);
    pending_.erase(id);
  }

  BleBackendError down_reason() {
    std::lock_guard lk(m_);
    return failure_.value_or(lost());
  }

  // Setting failure_ and emptying the maps under one lock leaves no gap: a call that registered
  // earlier has its sender closed below, and a later one is refused by connect_locked.
  void on_close() {
    std::map<std::uint64_t, core::ChannelSender<Reply>> pending;
    std::map<std::uint64_t, core::ChannelSender<CentralEvent>> events;
    std::map<std::uint64_t, core::ChannelSender<Notification>> notifications;
    {
      std::lock_guard lk(m_);
      failure_ = lost();
      pending.swap(pending_);
      events.swap(events_);
      notifications.swap(notifications_);
    }
    // Closed outside the lock, as the tasks this wakes take m_ themselves, for example in forget.
    for (auto& [id, tx] : pending) tx.close();
    for (auto& [id, tx] : events) tx.close();
    for (auto& [id, tx] : notifications) tx.close();
  }

  // Passes one item to its stream. The map comes in by reference and may be touched only under m_;
  // an item for an unknown id is dropped.
  template <class T>
  void feed(std::map<std::uint64_t, core::ChannelSender<T>>& streams, std::uint64_t id, T item) {
    std::optional<core::ChannelSender<T>> tx;
    {
      std::lock_guard lk(m_);
      auto it = streams.find(id);
      if (it == streams.end()) return;
      // A copy, so that the send needs no lock and the entry may be erased meanwhile.
      tx = it->second;
    }
    auto s = tx->send(std::move(item));
    // Only a closed channel ends the stream. After another error the item is lost but the stream
    // stays registered.
    if (!s && s.error() == core::ChannelError::closed) {
      // Nobody reads this stream any more: the server can stop sending it.
      drop_stream(id);
      send(Message{kind(Kind::ReleaseStream), num(id)});
    }
  }

  // Returns a copy, so that callbacks run without the lock and may use the session or be replaced
  // while they run.
  GattServerHandlers handlers() {
    std::lock_guard lk(m_);
    return handlers_;
  }

  // Runs wherever the link reads the socket. Fields are taken in wire order and f.ok() is asked
  // after them; a message that does not fit is dropped without an answer.
  void on_message(Message m) {
    wire::Fields f(m);
    switch (wire::kind_of(m)) {
      case Kind::Reply: {
        const auto id = f.u64();
        const bool ok = f.boolean();
        auto value = f.value();
        if (!f.ok()) return;
        // A refusal may say that the link is lost; a server that does not say so refuses plainly.
        const auto* lost = m.size() > 4 ? m[4].get_if<bool>() : nullptr;
        // The flag is an optional fifth element. The message Reply, 7, false, "gone", true gives
        // LinkLost; the same message without its last element gives Other.
        const auto failure = lost && *lost ? BleBackendError::Kind::LinkLost : BleBackendError::Kind::Other;
        std::optional<core::ChannelSender<Reply>> tx;
        {
          std::lock_guard lk(m_);
          auto it = pending_.find(id);
          if (it == pending_.end()) return;  // its caller gave up
          // The copy leaves the entry in the map; call removes it when it wakes.
          tx = it->second;
        }
        (void)tx->send(Reply{ok, std::move(value), failure});
        return;
      }
      case Kind::Event: {
        const auto id = f.u64();
        auto e = wire::event_from(f.value());
        if (f.ok() && e) feed(events_, id, std::move(*e));
        return;
      }
      case Kind::Notification: {
        const auto id = f.u64();
        const auto ch = f.uuid();
        auto value = f.bytes();
        if (f.ok()) feed(notifications_, id, Notification{ch, std::move(value)});
        return;
      }
      // The server ends a stream: the sender is taken out under the lock and closed after it. No
      // ReleaseStream goes back, as the server already knows.
      case Kind::StreamEnd: {
        const auto id = f.u64();
        std::optional<core::ChannelSender<CentralEvent>> e;
        std::optional<core::ChannelSender<Notification>> n;
        {
          std::lock_guard lk(m_);
          if (auto it = events_.find(id); it != events_.end()) {
            e = std::move(it->second);
            events_.erase(it);
          }
          if (auto it = notifications_.find(id); it != notifications_.end()) {
            n = std::move(it->second);
            notifications_.erase(it);
          }
        }
        if (e) e->close();
        if (n) n->close();
        return;
      }
      case Kind::GattWrite: {
        const auto ch = f.uuid();
        auto value = f.bytes();
        auto h = handlers();
        // The callback holds up the reading while it runs, so replies and stream items wait behind
        // it. It must not block on a reply from this session, which could not arrive.
        if (f.ok() && h.on_write) h.on_write(ch, std::move(value));
        return;
      }
      case Kind::GattSubscription: {
        const auto ch = f.uuid();
        const bool on = f.boolean();
        auto h = handlers();
        if (f.ok() && h.on_subscription) h.on_subscription(ch, on);
        return;
      }
      case Kind::GattRead: {
        const auto call = f.u64();
        const auto ch = f.uuid();
        // Without a readable call id there is nothing to address an answer to.
        if (!f.ok()) return;
        auto h = handlers();
        // With no read handler the answer is an empty value, so that the remote read still gets a
        // reply.
        core::Bytes value = h.on_read ? h.on_read(ch) : core::Bytes{};
        send(Message{kind(Kind::ReadAnswer), num(call), cb::CborValue::bytes(value)});
        return;
      }
      default:
        return;  // a kind only the client sends; nothing to do
    }
  }

  const std::string path_;
  std::mutex m_;
  // Null until the first call connects.
  std::unique_ptr<wire::FrameLink> link_;
  // Once set it is never cleared, which makes the first failure final for this session.
  std::optional<BleBackendError> failure_;
  std::uint64_t next_id_ = 1;
  std::uint64_t next_stream_ = 1;
  // Callers that wait for a reply, by request id.
  std::map<std::uint64_t, core::ChannelSender<Reply>> pending_;
  std::map<std::uint64_t, core::ChannelSender<CentralEvent>> events_;
  std::map<std::uint64_t, core::ChannelSender<Notification>> notifications_;
  GattServerHandlers handlers_;
  // Keyed by adapter handle and device id, since two adapters may see the same device.
  std::map<std::pair<std::uint64_t, std::string>, std::weak_ptr<void>> peripherals_;
};

// For a reply that was not refused but whose value has the wrong type or shape.
BleBackendError malformed() { return BleBackendError{"malformed reply from the virtual adapter"}; }

// Stands for one remote device and keeps only its list of services; everything else is asked from
// the server each time, so it can be shared by several callers.
class VirtualPeripheral final : public Peripheral {
 public:
  VirtualPeripheral(std::shared_ptr<Session> s, std::uint64_t adapter, std::string id)
      : s_(std::move(s)), adapter_(adapter), id_(std::move(id)) {}

  std::string id() const override { return id_; }

  asio::awaitable<BackendResult<PeripheralProperties>> properties() override {
    auto r = co_await s_->call(Kind::Properties, target());
    if (!r) co_return std::unexpected(r.error());
    auto p = wire::properties_from(*r);
    if (!p) co_return fail<PeripheralProperties>(malformed());
    co_return std::move(*p);
  }
  asio::awaitable<BackendResult<void>> connect() override { co_return co_await s_->call_void(Kind::Connect, target()); }
  asio::awaitable<BackendResult<void>> disconnect() override {
    co_return co_await s_->call_void(Kind::Disconnect, target());
  }
  asio::awaitable<BackendResult<bool>> is_connected() override {
    auto r = co_await s_->call(Kind::IsConnected, target());
    if (!r) co_return std::unexpected(r.error());
    const auto* b = r->get_if<bool>();
    if (!b) co_return fail<bool>(malformed());
    co_return *b;
  }
  // Stores the list for services(), which sends no request itself. A failed discovery leaves the
  // former list in place.
  asio::awaitable<BackendResult<void>> discover_services() override {
    auto r = co_await s_->call(Kind::DiscoverServices, target());
    if (!r) co_return std::unexpected(r.error());
    auto list = wire::services_from(*r);
    if (!list) co_return fail<void>(malformed());
    // Taken after the last co_await, so the coroutine never suspends with the lock held.
    std::lock_guard lk(m_);
    services_ = std::move(*list);
    co_return BackendResult<void>{};
  }
  // Gives a copy, because a discovery on another thread may replace the list. Empty until the
  // first discovery succeeds.
  std::vector<Service> services() const override {
    std::lock_guard lk(m_);
    return services_;
  }
  asio::awaitable<BackendResult<core::Bytes>> read(Characteristic c) override {
    auto args = target();
    args.push_back(wire::to_value(c));
    auto r = co_await s_->call(Kind::Read, std::move(args));
    if (!r) co_return std::unexpected(r.error());
    const auto* b = r->get_if<cb::CborBytes>();
    if (!b) co_return fail<core::Bytes>(malformed());
    co_return std::move(*b);
  }
  asio::awaitable<BackendResult<void>> write(Characteristic c, core::Bytes value, WriteType type) override {
    auto args = target();
    args.push_back(wire::to_value(c));
    args.push_back(cb::CborValue::bytes(value));
    // True asks for a write with response; any other write type is sent as false.
    args.push_back(cb::CborValue::boolean(type == WriteType::WithResponse));
    co_return co_await s_->call_void(Kind::Write, std::move(args));
  }
  asio::awaitable<BackendResult<void>> subscribe(Characteristic c) override {
    auto args = target();
    args.push_back(wire::to_value(c));
    co_return co_await s_->call_void(Kind::Subscribe, std::move(args));
  }
  asio::awaitable<BackendResult<void>> unsubscribe(Characteristic c) override {
    auto args = target();
    args.push_back(wire::to_value(c));
    co_return co_await s_->call_void(Kind::Unsubscribe, std::move(args));
  }
  asio::awaitable<BackendResult<core::ChannelReceiver<Notification>>> notifications() override {
    auto channel = core::make_channel<Notification>(stream_capacity);
    const auto stream = s_->new_stream_id();
    auto args = target();
    args.push_back(num(stream));
    Session* s = s_.get();
    // Runs inside call with m_ held, hence the _locked method. It refers to channel in this
    // coroutine's frame, which lives until call has returned, and moves the sender out only once
    // the connection is up.
    std::function<void()> reg = [s, stream, &channel] {
      s->add_notifications_locked(stream, std::move(channel.first));
    };
    auto r = co_await s_->call(Kind::Notifications, std::move(args), &reg);
    if (!r) {
      // Undoes the registration when the server refused or the link failed; if it never took
      // place, nothing is erased.
      s_->drop_stream(stream);
      co_return std::unexpected(r.error());
    }
    co_return std::move(channel.second);
  }

 private:
  // The adapter handle and the device id lead the arguments of every request for a device; further
  // arguments go after them.
  Message target() const { return Message{num(adapter_), cb::CborValue::text(id_)}; }

  std::shared_ptr<Session> s_;
  const std::uint64_t adapter_;
  const std::string id_;
  mutable std::mutex m_;
  std::vector<Service> services_;
};

// Names one adapter by the number the server gave it. It has no other state, so several objects
// with the same handle are equivalent.
class VirtualAdapter final : public Adapter {
 public:
  VirtualAdapter(std::shared_ptr<Session> s, std::uint64_t handle) : s_(std::move(s)), handle_(handle) {}

  asio::awaitable<BackendResult<std::string>> adapter_info() override {
    Message args{num(handle_)};
    auto r = co_await s_->call(Kind::AdapterInfo, std::move(args));
    if (!r) co_return std::unexpected(r.error());
    const auto* t = r->get_if<std::string>();
    if (!t) co_return fail<std::string>(malformed());
    co_return *t;
  }
  asio::awaitable<BackendResult<core::ChannelReceiver<CentralEvent>>> events() override {
    auto channel = core::make_channel<CentralEvent>(stream_capacity);
    const auto stream = s_->new_stream_id();
    Session* s = s_.get();
    // Registers the receiver before the request goes out, in the same way as notifications() does.
    std::function<void()> reg = [s, stream, &channel] { s->add_events_locked(stream, std::move(channel.first)); };
    Message args{num(handle_), num(stream)};
    auto r = co_await s_->call(Kind::Events, std::move(args), &reg);
    if (!r) {
      s_->drop_stream(stream);
      co_return std::unexpected(r.error());
    }
    co_return std::move(channel.second);
  }
  asio::awaitable<BackendResult<void>> start_scan(std::vector<core::Uuid> filter) override {
    Message args{num(handle_), wire::to_value(filter)};
    co_return co_await s_->call_void(Kind::StartScan, std::move(args));
  }
  asio::awaitable<BackendResult<void>> stop_scan() override {
    Message args{num(handle_)};
    co_return co_await s_->call_void(Kind::StopScan, std::move(args));
  }
  asio::awaitable<BackendResult<std::vector<std::shared_ptr<Peripheral>>>> peripherals() override {
    Message args{num(handle_)};
    auto r = co_await s_->call(Kind::Peripherals, std::move(args));
    if (!r) co_return std::unexpected(r.error());
    const auto* ids = r->get_if<cb::CborArray>();
    if (!ids) co_return fail<std::vector<std::shared_ptr<Peripheral>>>(malformed());
    std::vector<std::shared_ptr<Peripheral>> out;
    for (const auto& v : *ids) {
      const auto* id = v.get_if<std::string>();
      // One entry that is not text fails the whole list, so no partial list is returned.
      if (!id) co_return fail<std::vector<std::shared_ptr<Peripheral>>>(malformed());
      // Taken from the session's map, so a device whose proxy is still held gives the same object
      // again.
      out.push_back(s_->peripheral<VirtualPeripheral>(handle_, *id));
    }
    co_return out;
  }
  asio::awaitable<BackendResult<std::shared_ptr<Peripheral>>> peripheral(std::string id) override {
    Message args{num(handle_), cb::CborValue::text(id)};
    auto r = co_await s_->call(Kind::Peripheral, std::move(args));
    if (!r) co_return std::unexpected(r.error());
    const auto* found = r->get_if<std::string>();
    if (!found) co_return fail<std::shared_ptr<Peripheral>>(malformed());
    // Uses the id from the reply and not the one asked for, so the same device gets one proxy even
    // if the server spells its id differently.
    co_return std::shared_ptr<Peripheral>(s_->peripheral<VirtualPeripheral>(handle_, *found));
  }

 private:
  std::shared_ptr<Session> s_;
  const std::uint64_t handle_;
};

class VirtualCentral final : public Central {
 public:
  explicit VirtualCentral(std::shared_ptr<Session> s) : s_(std::move(s)) {}
  asio::awaitable<BackendResult<std::vector<std::shared_ptr<Adapter>>>> adapters() override {
    Message args{};
    auto r = co_await s_->call(Kind::Adapters, std::move(args));
    if (!r) co_return std::unexpected(r.error());
    const auto* list = r->get_if<cb::CborArray>();
    if (!list) co_return fail<std::vector<std::shared_ptr<Adapter>>>(malformed());
    std::vector<std::shared_ptr<Adapter>> out;
    for (const auto& v : *list) {
      const auto* h = v.get_if<cb::CborInteger>();
      // The sign is kept apart from raw, so a negative number has to be refused before raw is used
      // as a handle.
      if (!h || h->negative) co_return fail<std::vector<std::shared_ptr<Adapter>>>(malformed());
      // New objects on each call, but peripherals are still shared, since the session's map goes
      // by handle.
      out.push_back(std::make_shared<VirtualAdapter>(s_, h->raw));
    }
    co_return out;
  }

 private:
  std::shared_ptr<Session> s_;
};

// The handlers live in the session, so all servers of one backend share a single set and the last
// publish decides it.
class VirtualGattServer final : public GattServer {
 public:
  explicit VirtualGattServer(std::shared_ptr<Session> s) : s_(std::move(s)) {}
  asio::awaitable<BackendResult<void>> publish(LocalService service, GattServerHandlers handlers) override {
    // The handlers are in place before the server can call them.
    s_->set_handlers(std::move(handlers));
    Message args{wire::to_value(service)};
    co_return co_await s_->call_void(Kind::Publish, std::move(args));
  }
  asio::awaitable<BackendResult<void>> start_advertising(AdvertisementData data) override {
    Message args{wire::to_value(data)};
    co_return co_await s_->call_void(Kind::StartAdvertising, std::move(args));
  }
  asio::awaitable<BackendResult<void>> stop_advertising() override {
    Message args{};
    co_return co_await s_->call_void(Kind::StopAdvertising, std::move(args));
  }
  asio::awaitable<BackendResult<void>> notify(core::Uuid characteristic, core::Bytes value) override {
    Message args{wire::to_value(characteristic), cb::CborValue::bytes(value)};
    co_return co_await s_->call_void(Kind::Notify, std::move(args));
  }
  asio::awaitable<void> stop() override {
    Message args{};
    (void)co_await s_->call_void(Kind::StopServer, std::move(args));
    // Cleared after the StopServer request has finished, so remote requests that arrive until then
    // still reach the handlers. This happens even when the request failed.
    s_->set_handlers({});
  }

 private:
  std::shared_ptr<Session> s_;
};

class VirtualBackend final : public BleBackend {
 public:
  // Only stores the path. An unreachable socket shows at the first operation, not when the backend
  // is made.
  explicit VirtualBackend(std::string path) : s_(std::make_shared<Session>(std::move(path))) {}
  // Each call gives a new object on the same session, so the central and the GATT server use one
  // connection and share its failure.
  std::shared_ptr<Central> central() override { return std::make_shared<VirtualCentral>(s_); }
  std::shared_ptr<GattServer> gatt_server() override { return std::make_shared<VirtualGattServer>(s_); }

 private:
  std::shared_ptr<Session> s_;
};

}  // namespace

std::shared_ptr<BleBackend> make_virtual_ble_backend(std::string socket_path) {
  return std::make_shared<VirtualBackend>(std::move(socket_path));
}

}  // namespace zv::platform::ble
