// The client of the virtual USB host: each operation becomes a request on the socket, and the
// reader thread hands the replies back (the wire form is in usb_virtual.hpp).
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <zv/core/async_channel.hpp>
#include <zv/platform/usb_virtual.hpp>

namespace zv::platform::usb {

namespace cb = zv::core::cbor;
using platform::wire::Fields;
using platform::wire::Message;
using wire::Kind;

namespace wire {
namespace {

cb::CborValue num(std::uint64_t v) { return cb::CborValue::unsigned_integer(v); }
cb::CborValue opt_text(const std::optional<std::string>& s) { return s ? cb::CborValue::text(*s) : cb::CborValue::null(); }

std::optional<std::optional<std::string>> opt_text_from(const cb::CborValue& v) {
  if (v.get_if<cb::CborNull>()) return std::optional<std::string>{};
  const auto* s = v.get_if<std::string>();
  if (!s) return std::nullopt;
  return std::optional<std::string>{*s};
}

std::optional<std::uint8_t> byte_from(const cb::CborValue& v) {
  const auto* n = v.get_if<cb::CborInteger>();
  if (!n || n->negative || n->raw > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(n->raw);
}

std::optional<std::uint16_t> u16_from(const cb::CborValue& v) {
  const auto* n = v.get_if<cb::CborInteger>();
  if (!n || n->negative || n->raw > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(n->raw);
}

}  // namespace

cb::CborValue to_value(const DeviceEntry& e) {
  cb::CborArray itfs;
  for (const auto& i : e.interfaces)
    itfs.emplace_back(cb::CborArray{num(i.number), num(i.class_code), num(i.subclass), num(i.protocol)});
  return cb::CborArray{cb::CborValue::text(e.bus_id), num(e.vendor_id),        num(e.product_id),
                       num(e.device_release),         opt_text(e.manufacturer), opt_text(e.product),
                       opt_text(e.serial_number),     cb::CborValue(std::move(itfs))};
}

cb::CborValue to_value(const std::vector<DeviceEntry>& list) {
  cb::CborArray a;
  for (const auto& e : list) a.push_back(to_value(e));
  return a;
}

cb::CborValue to_value(const std::vector<AltSetting>& list) {
  cb::CborArray a;
  for (const auto& s : list) {
    cb::CborArray eps;
    for (const auto& e : s.endpoints)
      eps.emplace_back(cb::CborArray{num(e.address), num(static_cast<std::uint8_t>(e.type))});
    a.emplace_back(cb::CborArray{num(s.interface_number), num(s.alternate), cb::CborValue(std::move(eps))});
  }
  return a;
}

cb::CborValue error_value(const TransferError& e, const std::string& text) {
  return cb::CborArray{num(static_cast<std::uint8_t>(e.kind)), cb::CborValue::integer(e.code), cb::CborValue::text(text)};
}

TransferError host_failure(const UsbError& e) {
  return {TransferError::Kind::Other, static_cast<int>(e.kind)};
}

UsbError host_failure_from(const TransferError& e, std::string text) {
  using K = UsbError::Kind;
  if (e.kind == TransferError::Kind::Disconnected) return {std::move(text), K::no_device};
  const bool known = e.kind == TransferError::Kind::Other && e.code >= 0 && e.code <= static_cast<int>(K::no_device);
  return {std::move(text), known ? static_cast<K>(e.code) : K::other};
}

std::optional<DeviceEntry> device_from(const cb::CborValue& v) {
  const auto* a = v.get_if<cb::CborArray>();
  if (!a || a->size() != 8) return std::nullopt;
  const auto& r = *a;
  const auto* bus = r[0].get_if<std::string>();
  auto vid = u16_from(r[1]), pid = u16_from(r[2]), rel = u16_from(r[3]);
  auto man = opt_text_from(r[4]), prod = opt_text_from(r[5]), serial = opt_text_from(r[6]);
  const auto* itfs = r[7].get_if<cb::CborArray>();
  if (!bus || !vid || !pid || !rel || !man || !prod || !serial || !itfs) return std::nullopt;
  DeviceEntry e{*bus, *vid, *pid, *rel, *man, *prod, *serial, {}};
  for (const auto& item : *itfs) {
    const auto* i = item.get_if<cb::CborArray>();
    if (!i || i->size() != 4) return std::nullopt;
    auto n = byte_from((*i)[0]), c = byte_from((*i)[1]), s = byte_from((*i)[2]), p = byte_from((*i)[3]);
    if (!n || !c || !s || !p) return std::nullopt;
    e.interfaces.push_back({*n, *c, *s, *p});
  }
  return e;
}

std::optional<std::vector<DeviceEntry>> devices_from(const cb::CborValue& v) {
  const auto* a = v.get_if<cb::CborArray>();
  if (!a) return std::nullopt;
  std::vector<DeviceEntry> out;
  for (const auto& item : *a) {
    auto e = device_from(item);
    if (!e) return std::nullopt;
    out.push_back(std::move(*e));
  }
  return out;
}

std::optional<std::vector<AltSetting>> configuration_from(const cb::CborValue& v) {
  const auto* a = v.get_if<cb::CborArray>();
  if (!a) return std::nullopt;
  std::vector<AltSetting> out;
  for (const auto& item : *a) {
    const auto* s = item.get_if<cb::CborArray>();
    if (!s || s->size() != 3) return std::nullopt;
    auto n = byte_from((*s)[0]), alt = byte_from((*s)[1]);
    const auto* eps = (*s)[2].get_if<cb::CborArray>();
    if (!n || !alt || !eps) return std::nullopt;
    AltSetting setting{*n, *alt, {}};
    for (const auto& ep : *eps) {
      const auto* e = ep.get_if<cb::CborArray>();
      if (!e || e->size() != 2) return std::nullopt;
      auto addr = byte_from((*e)[0]), type = byte_from((*e)[1]);
      if (!addr || !type || *type > 3) return std::nullopt;
      setting.endpoints.push_back({*addr, static_cast<TransferType>(*type)});
    }
    out.push_back(std::move(setting));
  }
  return out;
}

}  // namespace wire

namespace {

cb::CborValue num(std::uint64_t v) { return cb::CborValue::unsigned_integer(v); }
cb::CborValue kind(Kind k) { return num(static_cast<std::uint64_t>(k)); }

struct Reply {
  bool ok = false;
  cb::CborValue value;
};

// The failure a request ended with: the transfer error and the text of the server or the link.
struct Failure {
  TransferError transfer;
  std::string text;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(std::string path) : path_(std::move(path)) {}
  ~Session() {
    std::unique_ptr<platform::wire::FrameLink> link;
    {
      std::lock_guard lk(m_);
      link = std::move(link_);
    }
    link.reset();
  }

  asio::awaitable<std::expected<cb::CborValue, Failure>> call(Kind k, Message args) {
    auto channel = core::make_channel<Reply>(1);
    auto& rx = channel.second;
    std::uint64_t id = 0;
    {
      std::lock_guard lk(m_);
      if (auto e = connect_locked()) co_return std::unexpected(Failure{{TransferError::Kind::Disconnected}, *e});
      id = next_id_++;
      pending_.emplace(id, std::move(channel.first));
    }
    Message m{kind(k), num(id)};
    for (auto& a : args) m.push_back(std::move(a));
    if (!send(m)) {
      forget(id);
      co_return std::unexpected(lost());
    }
    auto r = co_await rx.recv();
    forget(id);
    if (!r) {
      if (r.error() == core::ChannelError::cancelled)
        co_return std::unexpected(Failure{{TransferError::Kind::Cancelled}, "cancelled"});
      co_return std::unexpected(lost());
    }
    if (r->ok) co_return std::move(r->value);
    const auto* e = r->value.get_if<cb::CborArray>();
    Failure f{{TransferError::Kind::Other}, "the virtual USB host refused the request"};
    if (e && e->size() == 3) {
      const auto* kn = (*e)[0].get_if<cb::CborInteger>();
      const auto* code = (*e)[1].get_if<cb::CborInteger>();
      const auto* text = (*e)[2].get_if<std::string>();
      if (kn && !kn->negative && kn->raw <= static_cast<std::uint64_t>(TransferError::Kind::Other))
        f.transfer.kind = static_cast<TransferError::Kind>(kn->raw);
      if (code) f.transfer.code = static_cast<int>(code->to_i64().value_or(0));
      if (text) f.text = *text;
    }
    co_return std::unexpected(std::move(f));
  }

  bool send(const Message& m) {
    platform::wire::FrameLink* link = nullptr;
    {
      std::lock_guard lk(m_);
      link = link_.get();
    }
    return link && link->send(m);
  }

 private:
  static Failure lost() { return {{TransferError::Kind::Disconnected}, "connection to the virtual USB host lost"}; }

  std::optional<std::string> connect_locked() {
    if (link_ || failure_) return failure_;
    auto fd = platform::wire::connect_unix(path_);
    if (!fd) {
      failure_ = fd.error() == ENAMETOOLONG ? "virtual USB socket path too long: " + path_
                                            : "cannot reach the virtual USB host at " + path_ + ": " +
                                                  std::strerror(fd.error());
      return failure_;
    }
    link_ = std::make_unique<platform::wire::FrameLink>(
        *fd, [this](Message m) { on_message(std::move(m)); }, [this] { on_close(); });
    return std::nullopt;
  }

  void forget(std::uint64_t id) {
    std::lock_guard lk(m_);
    pending_.erase(id);
  }

  void on_close() {
    std::map<std::uint64_t, core::ChannelSender<Reply>> pending;
    {
      std::lock_guard lk(m_);
      failure_ = lost().text;
      pending.swap(pending_);
    }
    for (auto& [id, tx] : pending) tx.close();
  }

  void on_message(Message m) {
    if (static_cast<Kind>(m[0].get_if<cb::CborInteger>()->raw) != Kind::Reply) return;
    Fields f(m);
    const auto id = f.u64();
    const bool ok = f.boolean();
    const auto& value = f.value();
    if (!f.ok()) return;
    std::optional<core::ChannelSender<Reply>> tx;
    {
      std::lock_guard lk(m_);
      auto it = pending_.find(id);
      if (it == pending_.end()) return;
      tx = it->second;
    }
    (void)tx->send(Reply{ok, value});
  }

  std::string path_;
  std::mutex m_;
  std::unique_ptr<platform::wire::FrameLink> link_;
  std::optional<std::string> failure_;
  std::map<std::uint64_t, core::ChannelSender<Reply>> pending_;
  std::uint64_t next_id_ = 1;
};

class VirtualDevice final : public Device {
 public:
  VirtualDevice(std::shared_ptr<Session> s, std::uint64_t handle) : s_(std::move(s)), h_(handle) {}
  ~VirtualDevice() override { s_->send(Message{kind(Kind::Close), num(h_)}); }

  asio::awaitable<UsbResult<void>> claim_interface(std::uint8_t number) override {
    Message args{num(h_), num(number)};
    auto r = co_await s_->call(Kind::Claim, std::move(args));
    if (!r) co_return std::unexpected(wire::host_failure_from(r.error().transfer, r.error().text));
    co_return UsbResult<void>{};
  }
  asio::awaitable<UsbResult<std::vector<AltSetting>>> active_configuration() override {
    Message args{num(h_)};
    auto r = co_await s_->call(Kind::Configuration, std::move(args));
    if (!r) co_return std::unexpected(UsbError{r.error().text});
    auto c = wire::configuration_from(*r);
    if (!c) co_return std::unexpected(UsbError{"malformed configuration from the virtual USB host"});
    co_return std::move(*c);
  }
  asio::awaitable<TransferResult<void>> bulk_out(std::uint8_t endpoint, core::Bytes data) override {
    Message args{num(h_), num(endpoint), cb::CborValue::bytes(data)};
    auto r = co_await s_->call(Kind::BulkOut, std::move(args));
    if (!r) co_return std::unexpected(r.error().transfer);
    co_return TransferResult<void>{};
  }
  asio::awaitable<TransferResult<core::Bytes>> bulk_in(std::uint8_t endpoint, std::size_t length) override {
    Message args{num(h_), num(endpoint), num(length)};
    auto r = co_await s_->call(Kind::BulkIn, std::move(args));
    if (!r) co_return std::unexpected(r.error().transfer);
    const auto* b = r->get_if<cb::CborBytes>();
    if (!b || b->size() > length) co_return std::unexpected(TransferError{TransferError::Kind::Fault});
    co_return *b;
  }
  void cancel_in() override { s_->send(Message{kind(Kind::CancelIn), num(h_)}); }

 private:
  std::shared_ptr<Session> s_;
  std::uint64_t h_;
};

class VirtualBackend final : public Backend {
 public:
  explicit VirtualBackend(std::string path) : s_(std::make_shared<Session>(std::move(path))) {}

  asio::awaitable<UsbResult<std::vector<DeviceEntry>>> devices() override {
    Message args{};
    auto r = co_await s_->call(Kind::Devices, std::move(args));
    if (!r) co_return std::unexpected(UsbError{r.error().text});
    auto list = wire::devices_from(*r);
    if (!list) co_return std::unexpected(UsbError{"malformed device list from the virtual USB host"});
    co_return std::move(*list);
  }

  asio::awaitable<UsbResult<std::shared_ptr<Device>>> open(const DeviceEntry& entry) override {
    Message args{cb::CborValue::text(entry.bus_id)};
    auto r = co_await s_->call(Kind::Open, std::move(args));
    if (!r) co_return std::unexpected(wire::host_failure_from(r.error().transfer, r.error().text));
    const auto* h = r->get_if<cb::CborInteger>();
    if (!h || h->negative) co_return std::unexpected(UsbError{"malformed handle from the virtual USB host"});
    co_return std::make_shared<VirtualDevice>(s_, h->raw);
  }

 private:
  std::shared_ptr<Session> s_;
};

}  // namespace

std::shared_ptr<Backend> make_virtual_usb_backend(std::string socket_path) {
  return std::make_shared<VirtualBackend>(std::move(socket_path));
}

}  // namespace zv::platform::usb
