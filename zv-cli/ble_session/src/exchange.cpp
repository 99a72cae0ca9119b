/*
 * Drives the host side of exchanges with the adapter: frames go out on INFO_TX and answers come
 * back on INFO_RX or as peripheral events. The sending paths first wait for the adapter to
 * subscribe INFO_TX, but that wait is bounded and only warns on timeout, so a command is still
 * sent afterwards. Receive loops fix one absolute deadline up front and pass it to recv_until,
 * which reduces the outcome to a value, a lag, a closed channel or a timeout. Failures come back
 * as worded text for the console, while a missing acknowledgement may count as success, depending
 * on the call.
 */
#include <zv/cli/ble_session/exchange.hpp>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include <zv/ble/constants.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/core/async.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/protocol/ondrel_diagnostics.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble::session {

namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
namespace oi = zv::protocol::ondrel_info;
namespace pw = zv::ble::peripheral_host;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace mw = zv::adapter_words;
using std::chrono::milliseconds;

namespace {

// Takes an absolute deadline rather than a duration, so a loop that calls this repeatedly spends
// one shared budget and unrelated traffic cannot prolong it.
template <class T>
asio::awaitable<Received<T>> recv_bounded(core::BroadcastReceiver<T>& rx, Clock::time_point deadline) {
  // Folds a broadcast result into the four outcomes callers handle. A cancelled receive is
  // reported as TimedOut, so callers cannot tell cancellation from an expired deadline.
  auto map = [](core::BroadcastResult<T> r) -> Received<T> {
    if (r) return std::move(*r);
    switch (r.error().kind) {
      case core::BroadcastError::Kind::lagged:
        return Lagged{r.error().skipped};
      case core::BroadcastError::Kind::closed:
        return Closed{};
      case core::BroadcastError::Kind::empty:
      case core::BroadcastError::Kind::cancelled:
        break;
    }
    return TimedOut{};
  };
  // What is waiting already is taken even when no time is left.
  auto ready = rx.try_recv();
  // Only an empty queue leads to waiting. A queued value, a lag or a closed channel is returned at
  // once, even when the deadline has already passed.
  if (ready || ready.error().kind != core::BroadcastError::Kind::empty) co_return map(std::move(ready));
  const auto now = Clock::now();
  if (now >= deadline) co_return TimedOut{};
  // The check above guarantees that the remaining time is positive here.
  auto r = co_await core::timeout_or_none(rx.recv(), deadline - now);
  if (!r) co_return TimedOut{};
  co_return map(std::move(*r));
}

// Whole seconds print without a fraction and others as a decimal: 3000 ms gives "3" and 1500 ms
// gives "1.5".
std::string secs_text(milliseconds bound) {
  if (bound.count() % 1000 == 0) return fmt::format("{}", bound.count() / 1000);
  return fmt::format("{}", static_cast<double>(bound.count()) / 1000.0);
}

// Any mode other than the two named cases falls back to the kbm characteristic, so a new mode with
// its own report characteristic needs its own case here.
core::Uuid report_char(DeviceMode mode) {
  switch (mode) {
    case DeviceMode::NsPro:
      return k::nspro_report_char_uuid();
    case DeviceMode::Xbox360:
      return k::xbox_report_char_uuid();
    default:
      return k::kbm_report_char_uuid();
  }
}

// The timeout wording takes its numbers from the arguments: a 500 ms timeout and an ack value of
// 10 read "timeout waiting 500ms for 0x0a ACK". The caller must therefore pass the limit that was
// really used.
std::string info_failure(const zv::device_ondrel::OndrelDeviceError& error, const adapter::Request& request,
                         milliseconds timeout) {
  return mw::exchange_failure(error, fmt::format("timeout waiting {}ms for 0x{:02x} ACK", timeout.count(), request.ack),
                              "INFO_RX channel closed while waiting for ACK");
}

}  // namespace

// Unsendable is worded here, before the shared wording is consulted, because its text depends on
// the channel. Any channel that is not macro is worded as JC2.
std::string request_failure(const zv::device_ondrel::OndrelDeviceError& error, const adapter::Request& request) {
  const bool macro = request.channel == adapter::Channel::macro;
  if (error.kind == zv::device_ondrel::OndrelDeviceError::Kind::Unsendable)
    return macro ? "Ondrel macro params too long" : "JC2 params too long";
  return mw::exchange_failure(
      error, fmt::format("timeout waiting for {} ACK (sub=0x{:02x})", macro ? "Ondrel macro" : "JC2", request.code),
      macro ? "INFO_RX channel closed before Ondrel macro ACK" : "info_rx channel closed");
}

// The callbacks capture nothing, so the observer can be copied and kept beyond this call. Frames
// passed over while waiting are printed dim, to set them apart from the accepted answer.
bh::Observer info_frames_shown() {
  return {.sent = [](std::span<const std::uint8_t> f) { app::output::info(describe_info_frame("INFO_TX", f)); },
          .skipped =
              [](std::span<const std::uint8_t> f) {
                app::output::print_dim_str(
                    fmt::format("ignoring while waiting for ACK: {}", describe_info_frame("INFO_RX", f)));
              },
          .accepted = [](std::span<const std::uint8_t> f) { app::output::info(describe_info_frame("INFO_RX", f)); }};
}

SubscribedExchange::SubscribedExchange(PeripheralHandle p, milliseconds subscribe_bound, bh::Options options)
    : subscribe_bound_(subscribe_bound), carrier_(std::move(p), std::move(options)) {}

// The subscription wait has its own bound, so the whole call can take up to subscribe_bound_ plus
// limit. Its outcome is not reported: after a timeout the request still goes out.
asio::awaitable<zv::device_ondrel::DeviceResult<adapter::Reply>> SubscribedExchange::request(adapter::Request request,
                                                                                             milliseconds limit) {
  co_await wait_info_tx_subscribed(carrier_.handle(), subscribe_bound_);
  co_return co_await carrier_.request(std::move(request), limit);
}

// Skips the subscription wait, as it continues an exchange that request() has begun. It is not a
// coroutine itself but hands back the carrier's awaitable, so this object must stay alive until
// that has been awaited.
asio::awaitable<zv::device_ondrel::DeviceResult<adapter::Reply>> SubscribedExchange::follow_up(adapter::Request request,
                                                                                               milliseconds limit) {
  return carrier_.follow_up(std::move(request), limit);
}

// sent is built on carrier, so carrier must be declared before it in the class: members are
// initialised in declaration order.
InfoLink::InfoLink(const PeripheralHandle& p, milliseconds subscribe_bound)
    : carrier(p, subscribe_bound, {.observer = info_frames_shown()}), sent(carrier) {}

// Words the error with the request and limit that sent recorded last, so call it before another
// request goes through the link. With no recorded exchange the limit reads as 0 ms.
std::string InfoLink::worded(const zv::device_ondrel::OndrelDeviceError& e) const {
  return info_failure(e, sent.last_request(), sent.last() ? sent.last()->limit : milliseconds(0));
}

// These overloads expose the file-local template for the two stream types in use. The receiver is
// held by reference and must outlive the returned awaitable.
asio::awaitable<Received<core::Bytes>> recv_until(core::BroadcastReceiver<core::Bytes>& rx,
                                                  Clock::time_point deadline) {
  return recv_bounded(rx, deadline);
}
asio::awaitable<Received<PeripheralEvent>> recv_until(core::BroadcastReceiver<PeripheralEvent>& rx,
                                                      Clock::time_point deadline) {
  return recv_bounded(rx, deadline);
}

// Gives no value for an event that is not an INFO_RX write, for a frame of another type and for a
// payload that does not parse. Callers can therefore pass any event without checking it first.
std::optional<std::uint8_t> pushed_device_type(const PeripheralEvent& ev) {
  const auto* rx = std::get_if<PeripheralEvent::InfoRx>(&ev.event);
  if (!rx) return std::nullopt;
  const auto f = o::decode_info_frame(rx->bytes);
  if (f.frame_type != oi::DEVICE_TYPE_INFO_WRITE_REQ) return std::nullopt;
  const auto push = oi::DeviceTypeInfoWriteReq::parse(f.payload);
  if (!push) return std::nullopt;
  return push->device_type;
}

asio::awaitable<void> wait_info_tx_subscribed(const PeripheralHandle& p, milliseconds bound) {
  // Subscribed to before the current state is checked. In the reverse order, a subscription made
  // between the two steps would be missed and the wait would run to its timeout.
  auto events = p.subscribe_events();
  if (p.is_subscribed(k::info_tx_char_uuid())) co_return;
  app::output::print_dim_str(fmt::format("Waiting up to {}s for Ondrel to subscribe INFO_TX...", secs_text(bound)));
  const auto deadline = core::saturating_deadline(bound);
  for (;;) {
    auto r = co_await recv_until(events, deadline);
    if (std::holds_alternative<TimedOut>(r)) {
      app::output::warn("Ondrel did not subscribe INFO_TX before timeout; commands may be dropped.");
      co_return;
    }
    // A closed stream can bring no further subscription, so the wait ends at once and without a
    // warning.
    if (std::holds_alternative<Closed>(r)) co_return;
    if (std::holds_alternative<Lagged>(r)) {
      // Events were lost: the subscription may be among them.
      if (p.is_subscribed(k::info_tx_char_uuid())) break;
      continue;
    }
    const auto* sub = std::get_if<PeripheralEvent::Subscription>(&std::get<PeripheralEvent>(r).event);
    // Unsubscriptions and subscriptions to other characteristics are passed over, and the loop
    // goes on with the same deadline.
    if (sub && sub->subscribed && sub->uuid == k::info_tx_char_uuid()) break;
  }
  app::output::info("Ondrel subscribed INFO_TX.");
}

// Readiness has two halves, INFO_TX and the report characteristic of the wanted mode. Both flags
// only ever go from false to true here: a later unsubscription does not take readiness back. A
// timeout or a closed stream also returns normally, so returning does not prove that the adapter
// is ready.
asio::awaitable<void> wait_ondrel_ready(const PeripheralHandle& p, milliseconds bound, std::optional<DeviceMode> mode) {
  // One stream: each INFO_RX write comes as an event too. Racing a receive of the frames against
  // one of the events would drop the frame the losing receive had already taken.
  auto events = p.subscribe_events();
  std::optional<core::Uuid> report;
  if (mode) report = report_char(*mode);
  bool tx_ready = p.is_subscribed(k::info_tx_char_uuid());
  // Without a mode there is no report characteristic to wait for, so this half counts as ready
  // from the start.
  bool hid_ready = !report || p.is_subscribed(*report);
  if (mode)
    app::output::print_dim_str(fmt::format("Waiting up to {}s for Ondrel ready (INFO_TX + {})...", secs_text(bound),
                                           zv::ble::device_mode_name(*mode)));
  else
    app::output::print_dim_str(fmt::format("Waiting up to {}s for Ondrel ready (INFO_TX)...", secs_text(bound)));
  const auto deadline = core::saturating_deadline(bound);
  // With no wanted mode any type matches. Otherwise the reported value must lie in 1 to 3 and
  // equal the mode's wire value: if that is 2, a report of 2 matches while 1 does not.
  auto matches = [&](std::uint8_t wire) {
    return !mode || (wire >= 1 && wire <= 3 && wire == zv::ble::device_mode_wire(*mode));
  };
  for (;;) {
    // Tested at the top of the loop, so an adapter that is already subscribed returns without
    // waiting for an event, and the event that completes readiness is noticed on the next pass.
    if (tx_ready && hid_ready) {
      app::output::info("Ondrel ready.");
      co_return;
    }
    auto r = co_await recv_until(events, deadline);
    if (std::holds_alternative<TimedOut>(r)) {
      app::output::warn(fmt::format(
          "Ondrel was not fully ready within {}s (INFO_TX={}, HID={}) — continuing anyway. Commands may be dropped "
          "until Ondrel connects.",
          secs_text(bound), tx_ready ? "ready" : "missing", hid_ready ? "ready" : "missing"));
      co_return;
    }
    if (std::holds_alternative<Closed>(r)) co_return;
    if (std::holds_alternative<Lagged>(r)) {
      // Events were lost: the subscriptions they carried show in the current set.
      tx_ready = tx_ready || p.is_subscribed(k::info_tx_char_uuid());
      // The flag is kept if it was already set, even when the current set no longer shows the
      // subscription.
      hid_ready = hid_ready || !report || p.is_subscribed(*report);
      continue;
    }
    const auto& ev = std::get<PeripheralEvent>(r).event;
    if (auto* sub = std::get_if<PeripheralEvent::Subscription>(&ev); sub && sub->subscribed) {
      if (sub->uuid == k::info_tx_char_uuid()) tx_ready = true;
      if (report && sub->uuid == *report) hid_ready = true;
    } else if (auto* rx = std::get_if<PeripheralEvent::InfoRx>(&ev)) {
      // A status (even one short of its record) or the adapter's device-type push says that it
      // is linked, and in which type it runs.
      std::optional<std::uint8_t> type = pushed_device_type(std::get<PeripheralEvent>(r));
      // A frame has one type, so this status case and the push case above exclude each other, and
      // the assignment never discards a pushed type.
      if (const auto f = o::decode_info_frame(rx->bytes); f.frame_type == oi::ONDREL_STATUS_ACK)
        type = oi::OndrelStatusAck::device_type_of(f.payload);
      if (type) {
        // A reported type counts as proof of the link even if no subscription event was seen. The
        // HID half needs more: a type other than the wanted one leaves it missing.
        tx_ready = true;
        if (matches(*type)) hid_ready = true;
      }
    }
  }
}

asio::awaitable<ExchangeResult<void>> send_info_message(const PeripheralHandle& p, std::uint8_t type,
                                                        core::Bytes payload, milliseconds wait,
                                                        milliseconds subscribe_bound) {
  // Checked before the wait: a payload that cannot be framed is not worth waiting for.
  auto frame = build_info_frame(type, payload);
  if (!frame) co_return std::unexpected(std::move(frame.error()));
  co_await wait_info_tx_subscribed(p, subscribe_bound);
  std::optional<std::uint8_t> ack;
  // An acknowledgement is awaited only if the catalogue lists one for this type and the caller
  // allows time for it. A wait of 0 therefore means send and return.
  if (const auto* row = info_message_by_id(type); row && row->ack && wait.count() > 0) ack = row->ack;
  const adapter::Request request{
      .channel = adapter::Channel::info, .code = type, .params = std::move(payload), .ack = ack.value_or(0)};
  const auto shown = info_frames_shown();
  // Branches on the optional and not on request.ack, which holds 0 when no acknowledgement is
  // expected.
  if (!ack) {
    auto sent = co_await bh::send(p, request, shown);
    if (!sent) co_return std::unexpected(info_failure(sent.error(), request, wait));
    co_return ExchangeResult<void>{};
  }
  bh::PeripheralExchange carrier(p, {.observer = shown});
  // The request is passed as a copy because the failure text below still needs it.
  auto reply = co_await carrier.request(request, wait);
  if (reply) co_return ExchangeResult<void>{};
  // A missing acknowledgement only warns: the message may be one the adapter does not answer.
  auto text = info_failure(reply.error(), request, wait);
  // Only a timeout is turned into success with a warning; other failures are returned as errors.
  if (reply.error().kind != zv::device_ondrel::OndrelDeviceError::Kind::Timeout) co_return std::unexpected(std::move(text));
  app::output::warn(text);
  co_return ExchangeResult<void>{};
}

asio::awaitable<ExchangeResult<std::optional<oi::DeviceTypeReadAck>>> read_device_type(const PeripheralHandle& p,
                                                                                       milliseconds timeout,
                                                                                       milliseconds subscribe_bound) {
  // The link must live until the read has finished and its result is converted, since the
  // operation runs through link.sent.
  InfoLink link(p, subscribe_bound);
  auto read = co_await zv::device_ondrel::operations::device_type(link.sent, timeout);
  co_return link.answered(std::move(read));
}

asio::awaitable<ExchangeResult<std::optional<DeviceMode>>> read_device_mode(const PeripheralHandle& p,
                                                                            milliseconds timeout,
                                                                            milliseconds subscribe_bound) {
  auto read = co_await read_device_type(p, timeout, subscribe_bound);
  if (!read) co_return std::unexpected(std::move(read.error()));
  // An empty read is passed on as success without a mode, distinct from the error returned above.
  if (!*read) co_return std::nullopt;
  co_return zv::ble::device_mode_from_wire((*read)->device_type);
}

// Has three outcomes: a complete snapshot, an error text, or success with no value when the
// adapter answers with a nonzero status. The answer is one ACK plus a number of text chunks, so
// the loop reads raw INFO_RX frames itself instead of using a single request and reply.
asio::awaitable<ExchangeResult<std::optional<DiagTextSnapshot>>> request_diag_text_snapshot(
    const PeripheralHandle& p, std::uint32_t seq, std::uint16_t start, std::uint8_t limit, milliseconds timeout,
    milliseconds subscribe_bound) {
  const oi::OndrelDiagnosticLogReq request{
      .op = oi::DiagnosticLogOp::ReadText, .seq = seq, .start = start, .limit = limit};
  const auto frame = *o::encode_info_frame(oi::ONDREL_DIAGNOSTIC_LOG_REQ, request.to_bytes());
  co_await wait_info_tx_subscribed(p, subscribe_bound);
  // Subscribed to before the request is sent, so that an ACK arriving immediately is not missed.
  auto rx = p.subscribe_info_rx();
  auto sent = co_await pw::notify_info_tx(p, frame);
  if (!sent) co_return std::unexpected(sent.error().message());
  app::output::info(describe_info_frame("INFO_TX", frame));
  // One deadline covers the ACK and all chunks together. It starts after the send, so time spent
  // waiting for the subscription does not count against it.
  const auto deadline = core::saturating_deadline(timeout);
  std::optional<DiagTextAck> ack;
  oi::DiagnosticTextAssembly chunks(seq);
  for (;;) {
    auto r = co_await recv_until(rx, deadline);
    // Lost frames do not fail the request at once, as they may have been unrelated. If a needed
    // chunk was among them, the timeout below reports it.
    if (std::holds_alternative<Lagged>(r)) continue;
    if (std::holds_alternative<Closed>(r))
      co_return std::unexpected(std::string("INFO_RX channel closed while waiting for diagnostic text"));
    if (std::holds_alternative<TimedOut>(r)) {
      if (!ack) co_return std::unexpected(std::string("timeout waiting for diagnostic text snapshot ACK"));
      // The partial text is assembled only to report progress: 250 bytes of an announced 400 read
      // "got=250 expected=400".
      const auto text = chunks.text(ack->start, ack->sent);
      co_return std::unexpected(
          fmt::format("timeout waiting for diagnostic text snapshot chunks (seq={} got={} expected={})", seq,
                      text.size(), ack->sent));
    }
    auto f = o::decode_info_frame(std::get<core::Bytes>(r));
    if (f.frame_type == oi::ONDREL_DIAGNOSTIC_LOG_ACK) {
      auto read = oi::OndrelDiagnosticLogAck::parse(f.payload);
      // A malformed ACK ends the request, whereas a malformed chunk further down is merely
      // skipped.
      if (!read) co_return std::unexpected(std::string("invalid diagnostic text ACK payload"));
      if (read->status != 0) {
        app::output::warn(fmt::format(
            "Ondrel diagnostic text snapshot unavailable for seq={}: status=0x{:02x}. Wait about 3s after the "
            "ERROR/FATAL, then retry.",
            seq, read->status));
        co_return std::nullopt;
      }
      ack = *read;
    } else if (f.frame_type == oi::ONDREL_DIAGNOSTIC_TEXT_CHUNK) {
      const auto chunk = oi::OndrelDiagnosticTextChunk::parse(f.payload);
      // A chunk that the assembly does not accept cannot complete the text, so the completeness
      // check is skipped.
      if (!chunk || !chunks.add(*chunk)) continue;
    } else {
      continue;
    }
    // Reached after an ACK as well as after an accepted chunk, so chunks that come before the ACK
    // are kept and counted once it arrives. With sent at 120, a text of 80 keeps waiting and 40
    // more complete it; with sent at 0 the ACK alone is enough.
    if (ack) {
      auto text = chunks.text(ack->start, ack->sent);
      if (text.size() >= ack->sent) co_return DiagTextSnapshot{std::move(text), *ack, chunks.received()};
    }
  }
}

}  // namespace zv::cli::commands::ble::session
