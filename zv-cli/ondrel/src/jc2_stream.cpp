// `ondrel jc2 passthrough`: raw Joy-Con 2 data passthrough switched on or off; while it is on,
// every transfer the adapter sends is printed until the time limit, Ctrl+C or the channel's end,
// and passthrough is switched off again on every way out.
#include <zv/cli/ondrel/jc2.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>

#include "limits.hpp"

namespace zv::cli::commands::ondrel::jc2 {

namespace out = zv::cli::app::output;
namespace uc = zv::device_ondrel::usb_control;
namespace op = zv::device_ondrel::operations;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Prints what arrives until the deadline (when there is one) or the subscription's end.
asio::awaitable<void> pump(usb::ondrel_usb_channel::InboundReceiver& rx, std::optional<Clock::time_point> deadline,
                           bool json_lines, const out::Sink& sink) {
  std::uint64_t seq = 0;
  for (;;) {
    std::optional<core::BroadcastResult<usb::ondrel_usb_channel::InboundTransfer>> got;
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) co_return;
      got = co_await core::timeout_or_none(rx.recv(), *deadline - now);
      if (!got) co_return;
    } else {
      got = co_await rx.recv();
    }
    if (!*got) {
      if ((*got).error().kind != core::BroadcastError::Kind::lagged) co_return;
      if (!sink.json()) {
        out::write_line_stdout(fmt::format("Dropped {} frames (consumer too slow)", (*got).error().skipped));
        std::fflush(stdout);
      }
      continue;
    }
    ++seq;
    const auto line = format_stream_line(seq, *(*got)->data, json_lines);
    out::write_line_stdout(line);
    std::fflush(stdout);
  }
}

}  // namespace

std::string format_stream_line(std::uint64_t seq, std::span<const std::uint8_t> bytes, bool json_lines) {
  if (json_lines) {
    std::string hex;
    for (auto b : bytes) hex += fmt::format("{:02x}", b);
    return fmt::format("{{\"len\":{},\"raw_hex\":\"{}\",\"seq\":{}}}", bytes.size(), hex, seq);
  }
  std::string hex;
  for (auto b : bytes) hex += fmt::format("{}{:02X}", hex.empty() ? "" : " ", b);
  return fmt::format("[{:>6}] ({} bytes) {}", seq, bytes.size(), hex);
}

asio::awaitable<int> run_passthrough(const Jc2DeviceArgs& link, const Jc2PassthroughArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  const out::Sink& sink = ctx.out();
  auto on = parse_switch_action(a.action, "passthrough");
  if (!on) {
    out::print_error("Invalid passthrough action: " + core::to_lowercase(a.action));
    sink.print_dim("Valid values: on, off");
    co_return 1;
  }
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto switched = uc::acked_kind(co_await op::set_passthrough(exchange, *on, control_limit));
    if (!switched) co_return report_device_failure(switched.error(), json, "JC2 passthrough failed: {}");
    if (!*on) {
      if (json)
        out::print_json_value(Json{{"passthrough", false}, {"result", "ack"}});
      else
        sink.print_green("JC2 passthrough disabled.");
      co_return 0;
    }
    // Ctrl+C is taken from before the line that invites it: one that comes right after that line
    // ends the stream as any later one does, and the switch-off below runs.
    std::vector<int> ctrl_c_only{SIGINT};
    const auto here = co_await asio::this_coro::executor;
    auto interrupt = core::SignalListener::open(here, std::move(ctrl_c_only));
    if (json) {
      out::print_json_value(
          Json{{"duration", a.duration}, {"format", a.format}, {"passthrough", true}, {"result", "ack"}});
    } else {
      sink.print_green("JC2 passthrough enabled.");
      sink.print_dim(
          a.duration > 0
              ? fmt::format("Streaming raw JC2 data for {}s (format: {}). Press Ctrl+C to stop.", a.duration, a.format)
              : fmt::format("Streaming raw JC2 data (format: {}). Press Ctrl+C to stop.", a.format));
    }
    std::fflush(stdout);
    auto rx = client.link().subscribe();
    std::optional<Clock::time_point> deadline;
    // A limit beyond the clock's range saturates: the stream then runs until Ctrl+C.
    if (a.duration > 0) deadline = core::saturating_deadline(std::chrono::duration<long double>(a.duration));
    // Ctrl+C ends the stream with or without a time limit; the switch-off below always runs.
    using namespace asio::experimental::awaitable_operators;
    auto ctrl_c = interrupt ? interrupt->wait() : core::ctrl_c();
    (void)co_await (pump(rx, deadline, a.format == "json", sink) || std::move(ctrl_c));
    auto off = uc::acked_kind(co_await op::set_passthrough(exchange, false, control_limit));
    if (!off) {
      out::print_error("JC2 passthrough switch-off failed: " + off.error().message());
      co_return device_failure_status(off.error());
    }
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

}  // namespace zv::cli::commands::ondrel::jc2
