/*
 * Serves a USB backend to clients over a Unix socket. Each accepted descriptor becomes a
 * connection whose link hands it CBOR messages; a request runs as a coroutine on the executor and
 * its reply carries the request's id, so replies may come in another order than the requests.
 * Cancelling input and closing a device are done in the link's callback and get no reply. Opened
 * devices sit in a table per connection, under that connection's mutex. The server must be
 * destroyed before its executor.
 */
#include <zv/testkit/virtual_usb_server.hpp>

#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <zv/platform/usb_virtual.hpp>
#include <zv/testkit/unix_listener.hpp>

namespace zv::testkit {

namespace pu = zv::platform::usb;
namespace cb = zv::core::cbor;
using platform::wire::Fields;
using platform::wire::Message;
namespace usb_wire = pu::wire;

namespace {

cb::CborValue usb_number(std::uint64_t v) { return cb::CborValue::unsigned_integer(v); }

// One client: its requests run as tasks on the backend's executor.
class UsbConnection : public std::enable_shared_from_this<UsbConnection> {
 public:
  UsbConnection(asio::any_io_executor ex, std::shared_ptr<pu::Backend> backend)
      : ex_(std::move(ex)), backend_(std::move(backend)) {}

  // The connection must already be owned by a shared_ptr, or weak_from_this() is empty and both
  // callbacks do nothing. They hold weak pointers because link_ is a member: strong ones would
  // make the connection own itself.
  void start(int fd) {
    auto weak = weak_from_this();
    link_.start(
        fd,
        [weak](Message m) {
          if (auto self = weak.lock()) self->on_message(std::move(m));
        },
        [weak] {
          if (auto self = weak.lock()) self->on_close();
        });
  }
  void shutdown() { link_.shutdown(); }
  // Ends the connection and waits for its reader thread, which may still be reporting the close
  // on the executor: the server's owner destroys the executor next.
  void close_link() { link_.close(); }

 private:
  // Hands out shared ownership, so a transfer in progress keeps its device when Close erases the
  // handle.
  std::shared_ptr<pu::Device> device(std::uint64_t h) {
    std::lock_guard lk(m_);
    auto it = devices_.find(h);
    return it == devices_.end() ? nullptr : it->second;
  }

  void send(const Message& m) { (void)link_.send(m); }
  void ok(std::uint64_t id, cb::CborValue v) {
    send(Message{usb_number(64), usb_number(id), cb::CborValue::boolean(true), std::move(v)});
  }
  void fail(std::uint64_t id, pu::TransferError e, const std::string& text) {
    send(Message{usb_number(64), usb_number(id), cb::CborValue::boolean(false), pu::wire::error_value(e, text)});
  }
  void fail_text(std::uint64_t id, const std::string& text) { fail(id, {pu::TransferError::Kind::Other}, text); }
  void fail_host(std::uint64_t id, const pu::UsbError& e) { fail(id, pu::wire::host_failure(e), e.text); }

  void on_message(Message m) {
    const auto kind = static_cast<usb_wire::Kind>(m[0].get_if<cb::CborInteger>()->raw);
    // These two carry the device handle where the other messages carry a request id, so there is
    // no id to reply to.
    if (kind == usb_wire::Kind::CancelIn || kind == usb_wire::Kind::Close) {
      Fields f(m);
      const auto h = f.u64();
      if (!f.ok()) return;
      if (kind == usb_wire::Kind::CancelIn) {
        if (auto d = device(h)) d->cancel_in();
      } else {
        std::lock_guard lk(m_);
        devices_.erase(h);
      }
      return;
    }
    // The task owns the connection and the message: handle() takes the message by reference and
    // uses it across suspensions.
    auto self = shared_from_this();
    asio::co_spawn(
        ex_, [self, m = std::move(m)]() -> asio::awaitable<void> { co_await self->handle(m); }, asio::detached);
  }

  asio::awaitable<void> handle(const Message& m) {
    const auto kind = static_cast<usb_wire::Kind>(m[0].get_if<cb::CborInteger>()->raw);
    Fields f(m);
    const auto id = f.u64();
    if (!f.ok()) co_return;
    switch (kind) {
      case usb_wire::Kind::Devices: {
        auto r = co_await backend_->devices();
        if (!r)
          fail_text(id, r.error().text);
        else
          ok(id, pu::wire::to_value(*r));
        co_return;
      }
      case usb_wire::Kind::Open: {
        const auto bus = f.text();
        pu::DeviceEntry e;
        e.bus_id = bus;
        auto r = co_await backend_->open(e);
        if (!r) {
          fail_host(id, r.error());
          co_return;
        }
        std::uint64_t h = 0;
        {
          // Locked only for the table, after the await. Handles count up from 1 and are not
          // reused: after opening 1 and 2 and closing 1, the next open gives 3, so a late request
          // for 1 finds nothing.
          std::lock_guard lk(m_);
          h = next_handle_++;
          devices_[h] = *r;
        }
        ok(id, usb_number(h));
        co_return;
      }
      case usb_wire::Kind::Claim:
      case usb_wire::Kind::Configuration:
      case usb_wire::Kind::BulkOut:
      case usb_wire::Kind::BulkIn:
        break;
      default:
        co_return;
    }
    auto d = device(f.u64());
    if (!d) {
      fail_text(id, "no such open device");
      co_return;
    }
    if (kind == usb_wire::Kind::Claim) {
      const auto n = f.u64();
      auto r = co_await d->claim_interface(static_cast<std::uint8_t>(n));
      if (!r)
        fail_host(id, r.error());
      else
        ok(id, cb::CborValue::null());
    } else if (kind == usb_wire::Kind::Configuration) {
      auto r = co_await d->active_configuration();
      if (!r)
        fail_text(id, r.error().text);
      else
        ok(id, pu::wire::to_value(*r));
    } else if (kind == usb_wire::Kind::BulkOut) {
      // Read into locals in wire order; as arguments of one call they could be evaluated in either
      // order.
      const auto ep = f.u64();
      auto data = f.bytes();
      auto r = co_await d->bulk_out(static_cast<std::uint8_t>(ep), std::move(data));
      if (!r)
        fail(id, r.error(), r.error().message());
      else
        ok(id, cb::CborValue::null());
    } else {
      const auto ep = f.u64();
      const auto len = f.u64();
      auto r = co_await d->bulk_in(static_cast<std::uint8_t>(ep), static_cast<std::size_t>(len));
      if (!r)
        fail(id, r.error(), r.error().message());
      else
        ok(id, cb::CborValue::bytes(*r));
    }
  }

  void on_close() {
    std::map<std::uint64_t, std::shared_ptr<pu::Device>> gone;
    {
      // The table is emptied under the lock, but cancel_in() runs after its release, as it does
      // for CancelIn. Tasks still waiting keep their own references to the device.
      std::lock_guard lk(m_);
      gone.swap(devices_);
    }
    for (auto& [h, d] : gone) d->cancel_in();
  }

  asio::any_io_executor ex_;
  std::shared_ptr<pu::Backend> backend_;
  platform::wire::LockedFrameLink link_;
  std::mutex m_;
  std::map<std::uint64_t, std::shared_ptr<pu::Device>> devices_;
  std::uint64_t next_handle_ = 1;
};

}  // namespace

struct VirtualUsbServer::Impl {
  asio::any_io_executor ex;
  std::shared_ptr<pu::Backend> backend;
  std::unique_ptr<UnixListener> listener;
  std::mutex m;
  std::vector<std::shared_ptr<UsbConnection>> connections;
  bool stopped = false;
};

VirtualUsbServer::VirtualUsbServer(asio::any_io_executor ex, std::shared_ptr<pu::Backend> backend, std::string path)
    : impl_(std::make_shared<Impl>()) {
  impl_->ex = std::move(ex);
  impl_->backend = std::move(backend);
  // A plain pointer, since Impl owns the listener and a shared one would be a cycle.
  impl_->listener = std::make_unique<UnixListener>(std::move(path), [impl = impl_.get()](int fd) {
    auto c = std::make_shared<UsbConnection>(impl->ex, impl->backend);
    std::lock_guard lk(impl->m);
    // stop() sets the flag and copies the list under this same lock, so a client accepted
    // meanwhile is either in that copy or closed here.
    if (impl->stopped) {
      ::close(fd);
      return;
    }
    c->start(fd);
    impl->connections.push_back(std::move(c));
  });
}

VirtualUsbServer::~VirtualUsbServer() {
  stop();
  std::vector<std::shared_ptr<UsbConnection>> rest;
  {
    // After stop() the list can no longer grow, so this takes every connection; close_link() then
    // waits without the lock.
    std::lock_guard lk(impl_->m);
    rest.swap(impl_->connections);
  }
  for (const auto& c : rest) c->close_link();
  rest.clear();
}

const std::string& VirtualUsbServer::path() const { return impl_->listener->path(); }

void VirtualUsbServer::stop() {
  std::vector<std::shared_ptr<UsbConnection>> conns;
  {
    std::lock_guard lk(impl_->m);
    if (impl_->stopped) return;
    impl_->stopped = true;
    // Copied, not moved: the destructor still has to close these links.
    conns = impl_->connections;
  }
  // Outside the lock, which the accept callback takes too.
  impl_->listener->stop();
  for (const auto& c : conns) c->shutdown();
}

}  // namespace zv::testkit
