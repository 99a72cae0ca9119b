#include <zv/device_ondrel/usb_control.hpp>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/protocol/smp.hpp>

namespace zv::device_ondrel::usb_control {

namespace ou = zv::protocol::ondrel_usb;
using Clock = std::chrono::steady_clock;

namespace {

std::unexpected<OndrelDeviceError> timeout(std::chrono::nanoseconds limit) {
  return std::unexpected(OndrelDeviceError::timed_out(limit));
}

// How many turns of the loop a transfer already on its way may take to arrive.
constexpr int queued_turns = 2;

// Why no transfer came: the deadline passed or the subscription lagged (a timeout after
// `limit`), the command was stopped, or the link's reader ended (its failure, as soon as it is
// known).
std::unexpected<OndrelDeviceError> no_transfer(const DeviceBackend& link, const core::BroadcastError& e,
                                               std::chrono::nanoseconds limit) {
  if (e.kind == core::BroadcastError::Kind::cancelled) return std::unexpected(OndrelDeviceError::cancelled());
  if (e.kind != core::BroadcastError::Kind::closed) return timeout(limit);
  auto why = link.failure();
  if (!why) return std::unexpected(OndrelDeviceError::closed());
  return std::unexpected(OndrelDeviceError::transport(std::move(*why)));
}

// The next transfer within the time left, or why none came.
asio::awaitable<DeviceResult<std::shared_ptr<const core::Bytes>>> next_transfer(const DeviceBackend& link,
                                                                                InboundReceiver& rx,
                                                                                Clock::time_point deadline,
                                                                                std::chrono::nanoseconds limit) {
  if (Clock::now() >= deadline) co_return timeout(limit);
  // A transfer already received is taken without arming a timer; so is one whose delivery is
  // already queued on the loop (the reply to a frame just sent often is, behind the device's
  // answer and the channel reader's hand-off): a few turns of the loop cost less than arming the
  // deadline's timer and disarming it again.
  auto ex = co_await asio::this_coro::executor;
  for (int turn = 0;; ++turn) {
    auto first = rx.try_recv();
    if (first) co_return first->data;
    if (first.error().kind != core::BroadcastError::Kind::empty) co_return no_transfer(link, first.error(), limit);
    if (turn == queued_turns || core::stopping(ex)) break;
    (void)co_await asio::post(ex, core::use_nothrow);
  }
  auto r = co_await rx.recv_until(deadline);
  if (!r) co_return timeout(limit);
  if (!*r) co_return no_transfer(link, r->error(), limit);
  co_return (*r)->data;
}

// Waits until the pacing lets the next SmpData frame go: the timer wakes the loop `lead()` early
// and what is left is waited out on the clock, so that the frame goes neither early nor a
// wake-up's delay late.
asio::awaitable<void> wait_for_smp_turn(SmpPacing& p, asio::steady_timer& timer) {
  if (Clock::now() >= p.ready_at) co_return;
  if (p.timed()) {
    const auto wake_at = p.ready_at - p.lead();
    timer.expires_at(wake_at);
    // A pause of a slice (well under a millisecond): the stop is looked at before the slice goes.
    (void)co_await timer.async_wait(core::use_nothrow);
    p.note_wake(Clock::now() - wake_at);
  } else {
    p.note_clock_wait();
  }
  while (Clock::now() < p.ready_at) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

std::unexpected<OndrelDeviceError> rejection(const OndrelUsbFrame& f) {
  auto nack = ou::parse_nack_payload(f.payload);
  if (!nack) return std::unexpected(OndrelDeviceError::protocol(nack.error()));
  return std::unexpected(OndrelDeviceError::rejected(nack->code, nack->message));
}

}  // namespace

UsbControlClient::UsbControlClient(std::shared_ptr<DeviceBackend> link) : link_(std::move(link)) {}

const asio::any_io_executor& UsbControlClient::beyond_stop(const asio::any_io_executor& ex) {
  auto strand = core::out_of_scope(ex);
  if (!beyond_stop_ || core::out_of_scope(*beyond_stop_) != strand)
    beyond_stop_ = core::in_scope(strand, std::make_shared<core::Stop>());
  return *beyond_stop_;
}

void UsbControlClient::handle_unsolicited(std::span<const std::uint8_t> bytes) {
  auto f = ou::decode_frame(bytes);
  if (!f || f->kind != UsbMessageKind::OndrelEvent) return;
  auto ev = OndrelEvent::parse(f->payload);
  if (ev) (void)events_.send(std::move(*ev));
}

namespace {

// A request stamped and encoded, not yet sent.
struct Stamped {
  std::uint32_t seq = 0;
  std::vector<std::uint8_t> bytes;
};

DeviceResult<Stamped> stamp(UsbControlClient& client, UsbMessageKind kind, std::vector<std::uint8_t> payload) {
  const auto seq = client.next_sequence();
  OndrelUsbFrame frame{.kind = kind, .flags = ou::host_flags(kind), .request_id = seq, .payload = std::move(payload)};
  auto bytes = ou::encode_frame(frame);
  if (!bytes) return std::unexpected(OndrelDeviceError::protocol(bytes.error()));
  return Stamped{seq, std::move(*bytes)};
}

asio::awaitable<DeviceResult<std::uint32_t>> send_stamped(UsbControlClient& client, Stamped request) {
  client.note_frame_sent();
  auto sent = co_await client.link().send(std::move(request.bytes));
  if (!sent) co_return std::unexpected(OndrelDeviceError::transport(sent.error()));
  co_return request.seq;
}

}  // namespace

asio::awaitable<DeviceResult<std::uint32_t>> send_request(UsbControlClient& client, UsbMessageKind kind,
                                                          std::vector<std::uint8_t> payload) {
  auto request = stamp(client, kind, std::move(payload));
  if (!request) co_return std::unexpected(request.error());
  // Nothing new goes to the adapter once the command is stopped.
  const auto ex = co_await asio::this_coro::executor;
  if (core::stopping(ex)) co_return std::unexpected(OndrelDeviceError::cancelled());
  co_return co_await send_stamped(client, std::move(*request));
}

asio::awaitable<DeviceResult<OndrelUsbFrame>> wait_reply(UsbControlClient& client, InboundReceiver& rx,
                                                         std::uint32_t seq, std::chrono::nanoseconds limit,
                                                         ReplyFilter accept) {
  const auto deadline = core::saturating_deadline(limit);
  for (;;) {
    auto data = co_await next_transfer(client.link(), rx, deadline, limit);
    if (!data) co_return std::unexpected(std::move(data.error()));
    auto f = ou::decode_frame(**data);
    if (!f) continue;
    if (f->request_id == seq && f->kind == UsbMessageKind::Nack) co_return rejection(*f);
    if (f->request_id == seq && accept(*f)) co_return std::move(*f);
    client.handle_unsolicited(**data);
  }
}

asio::awaitable<DeviceResult<ou::StatusSnapshot>> transact(UsbControlClient& client, std::chrono::nanoseconds limit) {
  auto rx = client.link().subscribe();
  auto seq = co_await send_request(client, UsbMessageKind::StatusQuery, {});
  if (!seq) co_return std::unexpected(seq.error());
  auto is_snapshot = [](const OndrelUsbFrame& f) { return f.kind == UsbMessageKind::StatusSnapshot; };
  auto reply = co_await wait_reply(client, rx, *seq, limit, is_snapshot);
  if (!reply) co_return std::unexpected(reply.error());
  auto s = ou::StatusSnapshot::parse(reply->payload);
  if (!s) co_return std::unexpected(OndrelDeviceError::protocol(s.error()));
  co_return std::move(*s);
}

asio::awaitable<DeviceResult<UsbMessageKind>> wait_ack(UsbControlClient& client, InboundReceiver& rx, std::uint32_t seq,
                                                       std::chrono::nanoseconds limit) {
  auto is_ack = [](const OndrelUsbFrame& f) { return f.kind == UsbMessageKind::Ack; };
  auto reply = co_await wait_reply(client, rx, seq, limit, is_ack);
  if (!reply) co_return std::unexpected(reply.error());
  auto k = ou::parse_ack_payload(reply->payload);
  if (!k) co_return std::unexpected(OndrelDeviceError::protocol(k.error()));
  co_return *k;
}

asio::awaitable<DeviceResult<UsbMessageKind>> acknowledged(UsbControlClient& client, UsbMessageKind kind,
                                                           std::vector<std::uint8_t> payload,
                                                           std::chrono::nanoseconds limit) {
  auto rx = client.link().subscribe();
  auto seq = co_await send_request(client, kind, std::move(payload));
  if (!seq) co_return std::unexpected(seq.error());
  co_return co_await wait_ack(client, rx, *seq, limit);
}

asio::awaitable<DeviceResult<std::uint64_t>> read_session_key(UsbControlClient& client,
                                                              std::chrono::nanoseconds limit) {
  auto rx = client.link().subscribe();
  auto seq = co_await send_request(client, UsbMessageKind::SessionKeyRead, {});
  if (!seq) co_return std::unexpected(seq.error());
  auto is_key = [](const OndrelUsbFrame& f) { return f.kind == UsbMessageKind::SessionKeyRead; };
  auto reply = co_await wait_reply(client, rx, *seq, limit, is_key);
  if (!reply) co_return std::unexpected(reply.error());
  auto key = ou::SessionKeyReadResponse::parse(reply->payload);
  if (!key) co_return std::unexpected(OndrelDeviceError::protocol(key.error()));
  co_return *key;
}

asio::awaitable<DeviceResult<ControlSignalOutcome>> send_control_signal(UsbControlClient& client,
                                                                        std::uint8_t signal_type,
                                                                        std::span<const std::uint8_t> report,
                                                                        std::chrono::nanoseconds limit) {
  auto rx = client.link().subscribe();
  auto seq =
      co_await send_request(client, UsbMessageKind::ControlSignal, ou::encode_tagged_payload(signal_type, report));
  if (!seq) co_return std::unexpected(seq.error());
  const auto deadline = core::saturating_deadline(limit);
  std::optional<UsbMessageKind> accepted;
  std::optional<ou::ReportEchoPayload> echo;
  for (;;) {
    if (accepted && echo) co_return ControlSignalOutcome{*accepted, std::move(*echo)};
    auto data = co_await next_transfer(client.link(), rx, deadline, limit);
    if (!data) co_return std::unexpected(std::move(data.error()));
    auto f = ou::decode_frame(**data);
    if (!f) continue;
    if (f->request_id != *seq) {
      client.handle_unsolicited(**data);
      continue;
    }
    if (f->kind == UsbMessageKind::Nack) co_return rejection(*f);
    if (f->kind == UsbMessageKind::Ack) {
      auto k = ou::parse_ack_payload(f->payload);
      if (!k) co_return std::unexpected(OndrelDeviceError::protocol(k.error()));
      accepted = *k;
    } else if (f->kind == UsbMessageKind::ReportEcho) {
      auto e = ou::parse_report_echo_payload(f->payload);
      if (!e) co_return std::unexpected(OndrelDeviceError::protocol(e.error()));
      echo = std::move(*e);
    } else {
      client.handle_unsolicited(**data);
    }
  }
}

namespace {

// The sequence numbers of one SMP request's slices, the first and the last.
struct SliceRange {
  std::uint32_t first = 0, last = 0;
};

// The slices of `request`, each after the pause that follows the slice before it (the first one
// too: the pause after the last request's last slice). The stop of the command `command` runs is
// looked at once, before the first slice: nothing new starts after it. Nothing here looks at it
// afterwards: a request whose first slice went out goes out whole, or the adapter takes the next
// request's slices for its rest.
asio::awaitable<DeviceResult<SliceRange>> send_slices(UsbControlClient& client, std::span<const std::uint8_t> request,
                                                      asio::steady_timer& pause, asio::any_io_executor command) {
  auto& pacing = client.smp_pacing();
  std::optional<SliceRange> range;
  for (std::size_t off = 0; off < request.size(); off += smp_slice) {
    auto slice = request.subspan(off, std::min(smp_slice, request.size() - off));
    // Stamped before the turn: what lies between the turn and the moment the pause starts again
    // adds to every slice's period.
    auto stamped = stamp(client, UsbMessageKind::SmpData, {slice.begin(), slice.end()});
    if (!stamped) co_return std::unexpected(stamped.error());
    co_await wait_for_smp_turn(pacing, pause);
    if (!range && core::stopping(command)) co_return std::unexpected(OndrelDeviceError::cancelled());
    auto seq = co_await send_stamped(client, std::move(*stamped));
    if (!seq) co_return std::unexpected(seq.error());
    pacing.ready_at = Clock::now() + smp_slice_pause;
    if (!range) range = SliceRange{*seq, *seq};
    range->last = *seq;
  }
  co_return *range;
}

}  // namespace

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> smp_transact(std::chrono::nanoseconds limit,
                                                                      UsbControlClient& client,
                                                                      std::span<const std::uint8_t> request) {
  auto rx = client.link().subscribe();
  const auto deadline = core::saturating_deadline(limit);
  asio::steady_timer pause(co_await asio::this_coro::executor);
  // The sequence numbers of this request's slices: a reply carries one of them.
  std::optional<SliceRange> range;
  if (request.size() > smp_slice) {
    // Its slices go out in a scope of their own, which nothing stops once the first went (the
    // scope is entered before the first one's pause, which it costs nothing of).
    auto command = co_await asio::this_coro::executor;
    const auto& whole = client.beyond_stop(command);
    auto [error, sent] =
        co_await asio::co_spawn(whole, send_slices(client, request, pause, std::move(command)), core::use_nothrow);
    if (error) std::rethrow_exception(error);
    if (!sent) co_return std::unexpected(sent.error());
    range = *sent;
  } else if (!request.empty()) {
    // One slice, the usual case of an upload's chunks: as send_slices, without a scope to enter.
    auto stamped = stamp(client, UsbMessageKind::SmpData, {request.begin(), request.end()});
    if (!stamped) co_return std::unexpected(stamped.error());
    co_await wait_for_smp_turn(client.smp_pacing(), pause);
    // Nothing new goes to the adapter once the command is stopped; a request that begins to go
    // is the one on its way, and the stop ends the wait for its answer.
    const bool stopping = core::stopping(co_await asio::this_coro::executor);
    if (stopping) co_return std::unexpected(OndrelDeviceError::cancelled());
    auto seq = co_await send_stamped(client, std::move(*stamped));
    if (!seq) co_return std::unexpected(seq.error());
    client.smp_pacing().ready_at = Clock::now() + smp_slice_pause;
    range = SliceRange{*seq, *seq};
  }
  // Distance in sequence space, so that a counter wrapping inside one request still matches.
  auto ours = [&](std::uint32_t s) {
    return range &&
           static_cast<std::uint32_t>(s - range->first) <= static_cast<std::uint32_t>(range->last - range->first);
  };
  // Only the reply to this request is its answer: an SMP frame of another request that the
  // adapter sends under these numbers (the rest of a request another run left cut short, which
  // this request's slices completed) is passed over whole.
  std::vector<std::uint8_t> buf;
  for (;;) {
    auto data = co_await next_transfer(client.link(), rx, deadline, limit);
    if (!data) co_return std::unexpected(std::move(data.error()));
    auto f = ou::decode_frame(**data);
    if (!f) co_return std::unexpected(OndrelDeviceError::protocol(f.error()));
    if (ours(f->request_id) && f->kind == UsbMessageKind::Nack) co_return rejection(*f);
    if (!ours(f->request_id) || f->kind != UsbMessageKind::SmpResponse) {
      client.handle_unsolicited(**data);
      continue;
    }
    buf.insert(buf.end(), f->payload.begin(), f->payload.end());
    while (buf.size() >= protocol::smp::smp_header_size) {
      const std::size_t expected = protocol::smp::smp_header_size + (std::size_t{buf[2]} << 8 | buf[3]);
      if (buf.size() < expected) break;
      if (protocol::smp::answers(request, buf)) {
        buf.resize(expected);
        co_return buf;
      }
      buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(expected));
    }
  }
}

}  // namespace zv::device_ondrel::usb_control
