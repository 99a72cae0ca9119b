#include <zv/ble/dfu.hpp>

#include <cstdlib>
#include <functional>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/storage/ble_log.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/smp.hpp>

namespace zv::ble::dfu {

namespace pb = zv::platform::ble;
namespace cb = zv::core::cbor;
namespace smp = zv::protocol::smp;
namespace log = zv::ble::storage::ble_log;

namespace {
constexpr std::chrono::milliseconds piece_pause{8};

// A code the table does not name, given in decimal as the reply wrote it.
std::string smp_rc_message_of(std::string_view code) { return fmt::format("Device returned error code {}", code); }
}  // namespace

std::string smp_rc_message(std::int64_t rc) {
  switch (rc) {
    case 1:
      return "Unknown error";
    case 2:
      return "Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images.";
    case 3:
      return "Invalid value";
    case 4:
      return "Operation timeout";
    case 5:
      return "No entry found";
    case 6:
      return "Bad state";
    case 7:
      return "Response too large";
    case 8:
      return "Not supported";
    case 9:
      return "Data is corrupt";
    case 10:
      return "Device is busy";
    default:
      return smp_rc_message_of(std::to_string(rc));
  }
}

std::optional<std::int64_t> cbor_map_get_int(const std::map<std::string, cb::CborValue>& body, std::string_view key) {
  auto it = body.find(std::string(key));
  if (it == body.end()) return std::nullopt;
  const auto* i = it->second.get_if<cb::CborInteger>();
  if (!i) return std::nullopt;
  return i->to_i64();
}

namespace {

auto refusal_in(const std::map<std::string, cb::CborValue>& body) {
  auto value = [&body](const char* key) {
    auto it = body.find(key);
    return it == body.end() ? nullptr : &it->second;
  };
  return smp::refusal_of(value("rc"), value("err"), value("rsn"));
}

}  // namespace

bool refuses(const std::map<std::string, cb::CborValue>& body) {
  const auto refusal = refusal_in(body);
  return refusal && *refusal;
}

BleResult<void> check_smp_rc(const std::map<std::string, cb::CborValue>& body, std::string_view step) {
  const auto refusal = refusal_in(body);
  if (!refusal)
    return std::unexpected(BleError::dfu(fmt::format("malformed reply to the {}: {}", step, refusal.error())));
  if (!*refusal) return {};
  const auto& no = **refusal;
  const auto reason = smp::reason_suffix(no);
  // A group's codes are its own: the legacy table does not name them.
  if (!no.versioned) {
    const auto text = no.rc ? smp_rc_message(*no.rc) : smp_rc_message_of(no.code);
    return std::unexpected(BleError::dfu(text + reason));
  }
  const auto group = no.group ? fmt::format("group {}, ", *no.group) : std::string();
  return std::unexpected(
      BleError::dfu(fmt::format("adapter refused the {}: {}code {}{}", step, group, no.code, reason)));
}

BleResult<pb::Characteristic> smp_characteristic(const DfuClient& client) {
  if (!client.smp_char) return std::unexpected(BleError::dfu("not connected to device"));
  return *client.smp_char;
}

BleResult<core::Bytes> build_smp_frame(std::uint8_t op, std::uint16_t group, std::uint8_t seq, std::uint8_t id,
                                       const std::optional<SmpRequestBody>& body) {
  core::Bytes payload;
  if (body) {
    cb::CborMap m;
    for (const auto& [k, v] : *body) m.emplace_back(cb::CborValue::text(k), v);
    payload = cb::encode(cb::CborValue(std::move(m)));
  }
  auto frame = smp::encode_frame(op, group, seq, id, payload);
  if (!frame) return std::unexpected(BleError::invalid_frame(frame.error().message()));
  return std::move(*frame);
}

BleResult<SmpReply> parse_smp_frame(std::span<const std::uint8_t> b) {
  const auto h = smp::decode_header(b);
  if (!h)
    return std::unexpected(
        BleError::invalid_frame(fmt::format("smp header needs >={} bytes, got {}", smp::smp_header_size, b.size())));
  const std::size_t need = smp::smp_header_size + h->len;
  if (b.size() < need)
    return std::unexpected(
        BleError::invalid_frame(fmt::format("smp frame truncated: need {}, have {}", need, b.size())));
  SmpReply r{.op = h->op, .group = h->group, .seq = h->seq, .id = h->id, .body = {}};
  if (h->len == 0) return r;
  // A body that is no CBOR is an error: read as empty, it would look like a reply without "rc".
  auto item = smp::decode_body(b.subspan(smp::smp_header_size, h->len));
  if (!item) return std::unexpected(BleError::invalid_frame("smp body: " + item.error().text));
  auto* m = item->get_if<cb::CborMap>();
  if (!m) return std::unexpected(BleError::invalid_frame("smp body: expected map"));
  for (auto& [k, v] : *m)
    if (const auto* key = k.get_if<std::string>()) r.body[*key] = std::move(v);
  return r;
}

BleResult<std::optional<SmpReply>> take_smp_frame(core::Bytes& buffer, std::size_t* discard) {
  const auto h = smp::decode_header(buffer);
  if (!h) return std::optional<SmpReply>{};
  const std::size_t size = smp::smp_header_size + h->len;
  if (h->len > max_reply_body) {
    // Taken for no reply, it would be waited for until the request's time ran out, and sent
    // again: an adapter that answers each time would hold the upload for its ten time-outs.
    if (discard) *discard = size > buffer.size() ? size - buffer.size() : 0;
    buffer.clear();
    return std::unexpected(BleError::invalid_frame(fmt::format(
        "a reply body of {} bytes is longer than the {} bytes a reply may hold", h->len, max_reply_body)));
  }
  if (buffer.size() < size) return std::optional<SmpReply>{};
  auto r = parse_smp_frame(std::span(buffer).first(size));
  if (!r) return std::unexpected(r.error());
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
  return std::optional<SmpReply>(std::move(*r));
}

std::optional<std::uint64_t> att_chunk_from_env() {
  const char* v = std::getenv("ZENTRAVOKE_BLE_ATT_CHUNK");
  if (!v || !core::is_valid_utf8(v)) return std::nullopt;
  std::string_view s(v);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (n == 0) return std::nullopt;
  return n;
}

namespace {

void add_held_rx_lines(DfuClient& client, log::LogBatch& batch) {
  if (!client.held_rx_frames) return;
  for (const auto& frame : *client.held_rx_frames) batch.held_rx_frame(log::BleLogCategory::Dfu, frame, "smp-rx");
  client.held_rx_frames->clear();
}

}  // namespace

void write_held_rx_lines(DfuClient& client) {
  log::LogBatch batch;
  add_held_rx_lines(client, batch);
  batch.write();
}

asio::awaitable<BleResult<void>> open_smp(DfuClient& client) {
  auto c = central::find_characteristic(*client.peripheral, constants::smp_service_uuid(), constants::smp_char_uuid());
  if (!c) co_return std::unexpected(c.error());
  auto s = co_await central::subscribe(client.peripheral, *c);
  if (!s) co_return std::unexpected(s.error());
  client.smp_char = *c;
  log::log_event(log::BleLogCategory::Dfu, "smp characteristic subscribed");
  co_return BleResult<void>{};
}

namespace {

// Reads notifications into `buffer` until the answer to the request whose header is `request` is
// complete (a frame of its operation's response, group, command and sequence number), or
// `timeout` passed. Other frames are replies to other requests (late ones of earlier requests): `late` (when
// set) reads each before it is dropped; an error it finds ends the wait, and a reply it takes is
// the result. The first `*discard` bytes that arrive belong to a reply over the limit: dropped.
// The wait is bounded by the stream's own deadline rather than a race of two coroutines: that
// race costs hand-offs between the loop's threads on every reply of an upload.
asio::awaitable<BleResult<SmpReply>> receive_smp_response(core::ChannelReceiver<pb::Notification>* stream,
                                                          core::Uuid smp, const smp::SmpHeader& request,
                                                          core::Bytes* buffer, std::chrono::nanoseconds timeout,
                                                          std::vector<log::HeldRxFrame>* held,
                                                          const std::function<BleResult<bool>(const SmpReply&)>& late,
                                                          std::size_t* discard) {
  const auto deadline = core::saturating_deadline(timeout);
  for (;;) {
    auto taken = take_smp_frame(*buffer, discard);
    if (!taken) {
      buffer->clear();
      co_return std::unexpected(taken.error());
    }
    if (*taken) {
      const auto& r = **taken;
      if (smp::answers(request, {.op = r.op, .group = r.group, .seq = r.seq, .id = r.id})) co_return std::move(**taken);
      if (late) {
        auto read = late(**taken);
        if (!read) co_return std::unexpected(read.error());
        if (*read) co_return std::move(**taken);
      }
      continue;
    }
    auto next = co_await stream->recv_until(deadline);
    if (!next) co_return std::unexpected(BleError::timeout(ondrel::timeout_ms(timeout)));
    auto& item = *next;
    // The wait that the command's stop ended is no end of the stream.
    if (!item && item.error() == core::ChannelError::cancelled) co_return std::unexpected(BleError::cancelled());
    if (!item) co_return std::unexpected(BleError::notifications_ended());
    if (item->characteristic != smp) continue;
    if (held)
      held->push_back(log::hold_rx_frame(item->value));
    else
      log::log_rx_frame(log::BleLogCategory::Dfu, item->value, "smp-rx");
    const std::size_t dropped = std::min(*discard, item->value.size());
    *discard -= dropped;
    buffer->insert(buffer->end(), item->value.begin() + static_cast<std::ptrdiff_t>(dropped), item->value.end());
  }
}

// `frame` in writes of `piece` bytes, each followed by the pause the adapter needs to take it.
asio::awaitable<BleResult<void>> write_in_pieces(std::shared_ptr<pb::Peripheral> peripheral, pb::Characteristic ch,
                                                 const core::Bytes& frame, std::uint64_t piece) {
  for (std::size_t at = 0; at < frame.size(); at += piece) {
    const std::size_t n = std::min<std::uint64_t>(piece, frame.size() - at);
    auto written = co_await central::write_characteristic(
        peripheral, ch, core::Bytes(frame.begin() + at, frame.begin() + at + n), pb::WriteType::WithoutResponse);
    if (!written) co_return written;
    co_await core::sleep_for(piece_pause);
  }
  co_return BleResult<void>{};
}

}  // namespace

asio::awaitable<BleResult<SmpReply>> smp_transact(DfuClient& client, std::chrono::nanoseconds timeout, std::uint8_t op,
                                                  std::uint16_t group, std::uint8_t id,
                                                  std::optional<SmpRequestBody> body) {
  // A stopped command sends the adapter nothing more.
  const auto ex = co_await asio::this_coro::executor;
  if (core::stopping(ex)) co_return std::unexpected(BleError::cancelled());
  if (!client.notifications) {
    auto stream = co_await central::open_notifications(client.peripheral);
    if (!stream) co_return std::unexpected(stream.error());
    client.notifications = std::make_shared<core::ChannelReceiver<pb::Notification>>(std::move(*stream));
  }
  const auto stream = client.notifications;
  auto ch = smp_characteristic(client);
  if (!ch) co_return std::unexpected(ch.error());
  const std::uint8_t seq = client.seq++;
  auto frame = build_smp_frame(op, group, seq, id, body);
  if (!frame) co_return std::unexpected(frame.error());

  // Nothing new goes to the adapter once the command is stopped; a request that begins to go is
  // the one on its way, and the stop ends the wait for its answer.
  if (core::stopping(ex)) co_return std::unexpected(BleError::cancelled());
  BleResult<void> written;
  const auto piece = client.att_chunk;
  if (piece && *piece < frame->size()) {
    // A request cut short would leave the adapter taking the next request's pieces for its rest:
    // its pieces go out whatever comes, in a scope of their own, which nothing stops.
    written = co_await core::run_in_scope(std::make_shared<core::Stop>(),
                                          write_in_pieces(client.peripheral, *ch, *frame, *piece));
  } else if (piece) {
    written = co_await write_in_pieces(client.peripheral, *ch, *frame, *piece);
  } else {
    written = co_await central::write_characteristic(client.peripheral, *ch, *frame, pb::WriteType::WithoutResponse);
  }
  // A request whose write the stop cut short may have gone out too. An upload request that went
  // out may leave its data in the secondary slot.
  if (written || written.error().kind == BleError::Kind::Cancelled) {
    ++client.requests_out;
    if (group == 1 && id == 1) client.slot_may_hold_unverified = true;
  }
  // Logged once the request is on its way: the file's work then overlaps the adapter's instead of
  // delaying the request. Its reply is logged after it all the same, by this task. The replies
  // before it and the request go out in one write.
  log::LogBatch lines;
  add_held_rx_lines(client, lines);
  lines.tx_frame(log::BleLogCategory::Dfu, *frame, "smp-tx");
  lines.write();
  if (!written) co_return std::unexpected(written.error());

  core::Bytes buffer = std::move(client.rx_buffer);
  client.rx_buffer.clear();
  const smp::SmpHeader request{.op = op, .group = group, .seq = seq, .id = id};
  auto reply = co_await receive_smp_response(stream.get(), ch->uuid, request, &buffer, timeout,
                                             client.held_rx_frames ? &*client.held_rx_frames : nullptr,
                                             client.late_reply_check, &client.rx_discard);
  client.rx_buffer = std::move(buffer);
  // A stream that is over (the link was lost) is no use to the next request: it opens a new one.
  if (!reply && reply.error().kind == BleError::Kind::NotificationsEnded) client.notifications.reset();
  co_return reply;
}

}  // namespace zv::ble::dfu
