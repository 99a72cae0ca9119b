// The adapter's status and capabilities, the diagnostic replay, and the raw INFO commands.
#include <charconv>
#include <limits>

#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/adapter_words/failures.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/cli/ble_session/info_queries.hpp>
#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/cli/printers/ondrel_status.hpp>
#include <zv/core/async.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/protocol/ondrel_diagnostics.hpp>
#include <zv/protocol/ondrel_info.hpp>

#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace o = zv::ble::ondrel;
namespace pw = zv::ble::peripheral_host;
namespace oi = zv::protocol::ondrel_info;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace ops = zv::device_ondrel::operations;
using std::chrono::milliseconds;
using zv::ble::device_mode_name;

// Decimal digits with an optional leading "+"; no sign otherwise.
template <class T>
std::optional<T> parse_unsigned(std::string_view t, int base = 10) {
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> parse_u64_arg(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  return parse_unsigned<std::uint64_t>(*word);
}

asio::awaitable<Done> replay_log(LocalSession& s, oi::DiagnosticLogOp op, std::string_view source, WordCursor& words) {
  std::uint16_t limit = 32, start = 0;
  if (auto w = words.next()) {
    auto v = parse_unsigned<std::uint16_t>(*w);
    if (!v || *v > 255) co_return fail(fmt::format("diag {} limit must be 0..255", source));
    limit = *v;
  }
  if (auto w = words.next()) {
    auto v = parse_unsigned<std::uint16_t>(*w);
    if (!v) co_return fail(fmt::format("diag {} start must be 0..65535", source));
    start = *v;
  }
  if (words.next()) co_return fail("usage: diag <flash|ram> [limit] [start] | diag fatal");
  const oi::OndrelDiagnosticLogReq log_request{.op = op, .start = start, .limit = static_cast<std::uint8_t>(limit)};
  co_await wait_info_tx_subscribed(s.peripheral, s.bounds.subscribe);
  // The events the adapter replays come ahead of its acknowledgement; they are counted.
  std::uint16_t replayed = 0;
  const bh::Observer shown{
      .sent = [](std::span<const std::uint8_t> f) { app::output::info(describe_info_frame("INFO_TX", f)); },
      .skipped =
          [&replayed](std::span<const std::uint8_t> frame) {
            const auto f = o::decode_info_frame(frame);
            if (f.frame_type != oi::ONDREL_DIAGNOSTIC_EVENT_V2) return;
            const auto event = oi::OndrelDiagnosticEvent::parse(f.payload);
            if (event && event->replayed() && replayed < 0xffff) ++replayed;
          },
      .accepted = [](std::span<const std::uint8_t> f) { app::output::info(describe_info_frame("INFO_RX", f)); }};
  bh::PeripheralExchange exchange(s.peripheral, {.observer = shown});
  const adapter::Request request{.channel = adapter::Channel::info,
                                 .code = oi::ONDREL_DIAGNOSTIC_LOG_REQ,
                                 .params = log_request.to_bytes(),
                                 .ack = oi::ONDREL_DIAGNOSTIC_LOG_ACK};
  auto reply = co_await exchange.request(request, s.bounds.diag);
  if (!reply)
    co_return fail(zv::adapter_words::exchange_failure(
        reply.error(), fmt::format("timeout waiting for diagnostic {} log ACK", source),
        fmt::format("INFO_RX channel closed while waiting for diagnostic {} log", source)));
  const auto ack = oi::OndrelDiagnosticLogAck::parse(reply->payload);
  if (!ack) co_return fail(fmt::format("invalid diagnostic {} log ACK payload", source));
  if (ack->status != 0)
    co_return fail(fmt::format("Ondrel diagnostic {} log read failed: status=0x{:02x}", source, ack->status));
  const auto total = ack->total, count = ack->sent, first = ack->start;
  app::output::info(fmt::format("Ondrel diagnostic {} log: total={} sent={} start={} observed_replay={}", source, total,
                                count, first, replayed));
  const std::uint16_t next = static_cast<std::uint16_t>(std::min<unsigned>(first + count, 0xffff));
  if (next < total)
    app::output::print_dim_str(fmt::format("More diagnostic {} events available: diag {} {} {}", source, source,
                                           limit == 0 ? 32 : limit, next));
  co_return Done{};
}

// The adapter's own text: its lines stay, and nothing in it colours or drives the terminal.
void print_text(const std::string& text) { app::output::write_line_stdout(core::escape_controls_keeping_layout(text)); }

asio::awaitable<Done> text_snapshot(LocalSession& s, WordCursor& words) {
  const auto seq_word = words.next();
  if (!seq_word) co_return warned("usage: diag text <seq> [limit=4|all] [start]");
  std::optional<std::uint32_t> seq;
  if (seq_word->starts_with("0x")) {
    auto digits = seq_word->substr(2);
    if (!digits.empty() && digits.front() != '+') seq = parse_unsigned<std::uint32_t>(digits, 16);
  } else {
    seq = parse_unsigned<std::uint32_t>(*seq_word);
  }
  if (!seq) co_return fail("diag text seq must be a u32");
  bool all = false;
  std::uint16_t limit = 4, start = 0;
  if (auto w = words.next()) {
    if (core::to_ascii_lowercase(*w) == "all") {
      all = true;
    } else {
      auto v = parse_unsigned<std::uint16_t>(*w);
      if (!v) co_return fail("diag text limit must be 0..255 chunks or all");
      limit = *v;
    }
  }
  if (auto w = words.next()) {
    auto v = parse_unsigned<std::uint16_t>(*w);
    if (!v) co_return fail("diag text start must be 0..65535");
    start = *v;
  }
  if (words.next()) co_return fail("usage: diag text <seq> [limit=4|all] [start]");
  if (!all && limit > 255) co_return fail("diag text limit must be 0..255 chunks");
  if (!all) {
    auto snap = co_await request_diag_text_snapshot(s.peripheral, *seq, start, static_cast<std::uint8_t>(limit),
                                                    s.bounds.diag, s.bounds.subscribe);
    if (!snap) co_return fail(std::move(snap.error()));
    if (!*snap) co_return Done{};
    const auto& a = (*snap)->ack;
    app::output::info(fmt::format("Ondrel diagnostic text snapshot: seq={} total={} sent={} start={} chunks={}", *seq,
                                  a.total, a.sent, a.start, (*snap)->chunks));
    print_text((*snap)->text);
    const std::uint16_t next = static_cast<std::uint16_t>(std::min<unsigned>(a.start + a.sent, 0xffff));
    if (next < a.total) {
      app::output::print_dim_str(
          fmt::format("More diagnostic text available: diag text {} {} {}", *seq, limit == 0 ? 4 : limit, next));
      app::output::print_dim_str(fmt::format("Or fetch the rest automatically: diag text {} all {}", *seq, next));
    }
    co_return Done{};
  }
  std::uint16_t current = start, chunk_total = 0, last_total = 0;
  std::string buffer;
  for (;;) {
    auto snap = co_await request_diag_text_snapshot(s.peripheral, *seq, current, 4, s.bounds.diag, s.bounds.subscribe);
    if (!snap) co_return fail(std::move(snap.error()));
    if (!*snap) co_return Done{};
    const auto& a = (*snap)->ack;
    app::output::info(fmt::format("Ondrel diagnostic text page: seq={} total={} sent={} start={} chunks={}", *seq,
                                  a.total, a.sent, a.start, (*snap)->chunks));
    chunk_total = static_cast<std::uint16_t>(std::min<unsigned>(chunk_total + (*snap)->chunks, 0xffff));
    buffer += (*snap)->text;
    last_total = a.total;
    const std::uint16_t next = static_cast<std::uint16_t>(std::min<unsigned>(a.start + a.sent, 0xffff));
    if (a.sent == 0 || next >= a.total) break;
    if (next <= current)
      co_return fail(fmt::format("diagnostic text pagination stalled at start={} sent={}", a.start, a.sent));
    current = next;
    co_await core::sleep_for(milliseconds(100));
  }
  app::output::info(fmt::format("Ondrel diagnostic text snapshot: seq={} total={} sent={} start={} chunks={}", *seq,
                                last_total, buffer.size(), start, chunk_total));
  print_text(buffer);
  co_return Done{};
}

}  // namespace

asio::awaitable<Done> run_status(LocalSession& s) {
  InfoLink link(s.peripheral, s.bounds.subscribe);
  auto answer = co_await ops::status(link.sent, s.bounds.ack);
  auto read = link.answered(std::move(answer));
  if (!read) co_return fail(std::move(read.error()));
  // A short payload is no failure: the exchange has shown its frames, and there is nothing more.
  if (!*read) co_return Done{};
  const auto& status = *read;
  if (const auto m = zv::ble::device_mode_from_wire(status->device_type)) {
    if (*m != s.mode)
      app::output::warn(fmt::format("Ondrel status reports mode={}, updating session mode from {}.",
                                    device_mode_name(*m), device_mode_name(s.mode)));
    s.mode = *m;
    update_bond_mode_cache(s.device_id, *m);
  }
  for (const auto& line : printers::session_status_lines(*status)) app::output::info(line);
  co_return Done{};
}

asio::awaitable<Done> run_info_query(const InfoQueryRow& row, LocalSession& s) {
  InfoLink link(s.peripheral, s.bounds.subscribe);
  std::vector<std::uint8_t> none;
  auto answer = co_await adapter::info(link.sent, row.request.id, row.answer.id, std::move(none), s.bounds.ack);
  if (!answer) co_return fail(link.worded(answer.error()));
  // A payload the record does not read is no failure: the exchange has shown its frames, and
  // nothing more is printed.
  if (const auto line = row.line(answer->payload)) app::output::info(*line);
  co_return Done{};
}

asio::awaitable<Done> run_diag(WordCursor& words, LocalSession& s) {
  const std::string source = core::to_ascii_lowercase(words.next().value_or("flash"));
  if (source == "flash" || source == "log" || source == "logs" || source == "error" || source == "errors")
    co_return co_await replay_log(s, oi::DiagnosticLogOp::ReadFlash, "flash", words);
  if (source == "ram" || source == "ring" || source == "memory")
    co_return co_await replay_log(s, oi::DiagnosticLogOp::ReadRam, "ram", words);
  if (source == "fatal" || source == "last-fatal" || source == "last_fatal")
    co_return co_await replay_log(s, oi::DiagnosticLogOp::ReadFatal, "fatal", words);
  if (source == "text" || source == "txt" || source == "snapshot") co_return co_await text_snapshot(s, words);
  co_return warned("usage: diag <flash|ram> [limit] [start] | diag fatal | diag text <seq> [limit=4|all] [start]");
}

asio::awaitable<Done> run_info(WordCursor& words, LocalSession& s) {
  const auto name = words.next();
  if (!name || name->empty()) co_return warned("usage: info <name|0xNN> [payload-hex] [wait-ms]");
  const auto type = find_info_message(*name);
  if (!type) co_return warned(fmt::format("unknown INFO message type: {}. Use `msgs`.", *name));
  const auto payload_word = words.next();
  const auto wait = parse_u64_arg(words.next()).value_or(3000);
  auto payload = parse_payload_hex(payload_word);
  if (!payload) co_return fail(std::move(payload.error()));
  const auto bound = std::chrono::duration_cast<milliseconds>(std::chrono::duration<long double, std::milli>(
      std::min<std::uint64_t>(wait, std::numeric_limits<std::int64_t>::max())));
  auto r = co_await send_info_message(s.peripheral, *type, std::move(*payload), bound, s.bounds.subscribe);
  if (!r) co_return fail(std::move(r.error()));
  co_return Done{};
}

asio::awaitable<Done> run_ack(WordCursor& words, LocalSession& s) {
  const std::string name(words.next().value_or("reboot-ack"));
  const auto type = find_info_message(name);
  if (!type) co_return warned(fmt::format("unknown ACK message type: {}. Use `msgs`.", name));
  auto payload = parse_payload_hex(words.next().value_or("00"));
  if (!payload) co_return fail(std::move(payload.error()));
  auto frame = build_info_frame(*type, *payload);
  if (!frame) co_return fail(std::move(frame.error()));
  auto sent = co_await pw::notify_info_tx(s.peripheral, *frame);
  if (!sent) co_return fail(sent.error().message());
  app::output::info(describe_info_frame("INFO_TX", *frame));
  co_return Done{};
}

asio::awaitable<Done> run_recv(WordCursor& words, LocalSession& s) {
  const auto wait = parse_u64_arg(words.next()).value_or(3000);
  auto rx = s.peripheral.subscribe_info_rx();
  const auto deadline = core::saturating_deadline(std::chrono::duration<long double, std::milli>(wait));
  for (;;) {
    auto r = co_await recv_until(rx, deadline);
    // Frames lost to a slow receiver are skipped; the wait goes on to its own deadline.
    if (std::holds_alternative<Lagged>(r)) continue;
    if (auto* bytes = std::get_if<core::Bytes>(&r))
      app::output::write_line_stdout(describe_info_frame("INFO_RX", *bytes));
    else if (std::holds_alternative<TimedOut>(r))
      app::output::warn(fmt::format("timeout waiting {}ms for INFO_RX", wait));
    else
      app::output::warn("INFO_RX channel closed");
    co_return Done{};
  }
}

}  // namespace zv::cli::commands::ble::session
