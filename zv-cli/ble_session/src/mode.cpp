// Device type queries and switches, adapter reboots, and the persistent switch to DFU mode.
#include <charconv>
#include <set>

#include <fmt/format.h>

#include <zv/ble/constants.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/core/async.hpp>
#include <zv/core/text.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/protocol/ondrel_info.hpp>

#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace k = zv::ble::constants;
namespace oi = zv::protocol::ondrel_info;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace ops = zv::device_ondrel::operations;
using zv::ble::device_mode_name;

void set_mode(LocalSession& s, DeviceMode m) {
  s.mode = m;
  update_bond_mode_cache(s.device_id, m);
}

std::optional<std::uint8_t> parse_u8_arg(std::optional<std::string_view> word) {
  if (!word || word->empty()) return std::nullopt;
  std::string_view t = *word;
  if (t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size() || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

asio::awaitable<Done> query_mode(LocalSession& s) {
  auto answer = co_await read_device_type(s.peripheral, s.bounds.ack, s.bounds.subscribe);
  if (!answer) co_return fail(std::move(answer.error()));
  if (!*answer) co_return Done{};
  const auto& read = *answer;
  if (auto m = zv::ble::device_mode_from_wire(read->device_type)) {
    set_mode(s, *m);
    app::output::info(fmt::format("Ondrel mode = {}", device_mode_name(*m)));
  } else {
    app::output::warn(fmt::format("Ondrel returned unknown mode byte 0x{:02x}", read->device_type));
  }
  co_return Done{};
}

asio::awaitable<Done> switch_mode(LocalSession& s, DeviceMode target) {
  if (target == s.mode) {
    auto read = co_await read_device_mode(s.peripheral, s.bounds.ack, s.bounds.subscribe);
    if (!read) {
      app::output::warn(
          fmt::format("Could not verify Ondrel mode ({}); sending mode switch request anyway.", read.error()));
    } else if (!*read) {
      app::output::warn("Could not verify Ondrel mode; sending mode switch request anyway.");
    } else if (**read == target) {
      set_mode(s, target);
      app::output::info(fmt::format("Already in {} mode.", device_mode_name(target)));
      co_return Done{};
    } else {
      app::output::warn(fmt::format("Local session mode was {}, but Ondrel reports {}; switching to {}.",
                                    device_mode_name(s.mode), device_mode_name(**read), device_mode_name(target)));
      set_mode(s, **read);
    }
  }
  co_await wait_info_tx_subscribed(s.peripheral, s.bounds.subscribe);
  bh::PeripheralExchange exchange(
      s.peripheral,
      {.observer = {
           .sent =
               [target](std::span<const std::uint8_t>) {
                 app::output::info(
                     fmt::format("Sent DEVICE_TYPE_WRITE_REQ → {} (Ondrel will reboot)", device_mode_name(target)));
               },
           .accepted = [](std::span<const std::uint8_t> f) { app::output::info(describe_info_frame("INFO_RX", f)); }}});
  const adapter::Request request{.channel = adapter::Channel::info,
                                 .code = oi::DEVICE_TYPE_WRITE_REQ,
                                 .params = {zv::ble::device_mode_wire(target)},
                                 .ack = oi::DEVICE_TYPE_WRITE_ACK};
  // The switch counts only when the adapter accepts it: a refusal or a missing ACK leaves the
  // session's mode and the bond cache as they were.
  auto ack = co_await exchange.request(request, s.bounds.ack);
  if (!ack)
    co_return fail(
        zv::adapter_words::exchange_failure(ack.error(), "timeout waiting for DEVICE_TYPE_WRITE_ACK",
                                                   "INFO_RX channel closed while waiting for DEVICE_TYPE_WRITE_ACK"));
  if (ack->status != 0)
    co_return fail(fmt::format("Ondrel refused DEVICE_TYPE_WRITE_REQ → {}, status=0x{:02x}", device_mode_name(target),
                               ack->status));
  set_mode(s, target);
  co_await wait_ondrel_ready(s.peripheral, s.bounds.ready, target);
  co_return Done{};
}

asio::awaitable<Done> runtime_reboot(LocalSession& s, std::optional<std::string_view> delay_word) {
  const std::uint8_t delay = parse_u8_arg(delay_word).value_or(0);
  InfoLink link(s.peripheral, s.bounds.subscribe);
  auto ack = co_await ops::reboot(link.sent, delay, s.bounds.ack);
  if (!ack) co_return fail(link.worded(ack.error()));
  // An empty answer neither accepts nor refuses: the ready wait runs all the same.
  if (const auto& reboot = *ack) {
    if (reboot->status != 0) co_return fail(fmt::format("Ondrel refused reboot, status=0x{:02x}", reboot->status));
    app::output::info("Ondrel reboot accepted; waiting for reconnect.");
  }
  co_await wait_ondrel_ready(s.peripheral, s.bounds.ready, s.mode);
  co_return Done{};
}

asio::awaitable<Done> approve_reboot(LocalSession& s) {
  const core::Bytes frame{oi::REBOOT_ACK, 1, 0};
  auto sent = co_await zv::ble::peripheral_host::notify_info_tx(s.peripheral, frame);
  if (!sent) co_return fail(sent.error().message());
  app::output::info(describe_info_frame("INFO_TX", frame));
  co_return Done{};
}

Outcome quit_after(Done r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Quit{};
}
Outcome continue_after(Done r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Continue{};
}

}  // namespace

asio::awaitable<Outcome> run_mode_command(std::string_view command, WordCursor& words, LocalSession& s) {
  if (command == "mode") {
    const auto w = words.next();
    if (!w || *w == "status" || *w == "get" || *w == "?") co_return continue_after(co_await query_mode(s));
    auto m = DeviceMode::parse(*w);
    if (!m) co_return warned_line("usage: mode [status|get|kbm|nspro|xbox360]");
    co_return continue_after(co_await switch_mode(s, *m));
  }
  if (command == "reboot") {
    const std::string w = core::to_ascii_lowercase(words.next().value_or("ondrel"));
    if (w == "ondrel" || w == "normal" || w == "control")
      co_return continue_after(co_await runtime_reboot(s, words.next()));
    if (w == "dfu") co_return quit_after(co_await switch_dfu_mode(s));
    if (w == "session-key" || w == "device-type") co_return continue_after(co_await approve_reboot(s));
    co_return warned_line("usage: reboot [ondrel|dfu|session-key|device-type]");
  }
  // switch
  const std::string w = core::to_ascii_lowercase(words.next().value_or(""));
  if (w == "dfu") co_return quit_after(co_await switch_dfu_mode(s));
  co_return warned_line("usage: switch dfu");
}

asio::awaitable<Done> switch_dfu_mode(LocalSession& s) {
  co_await wait_info_tx_subscribed(s.peripheral, s.bounds.subscribe);
  auto events = s.peripheral.subscribe_events();
  // Frames passed over name the message waited for: the acknowledgement, then the reboot request.
  std::uint8_t awaited = oi::DFU_ACK;
  bh::PeripheralExchange exchange(
      s.peripheral,
      {.observer = {
           .sent = [](std::span<const std::uint8_t> f) { app::output::info(describe_info_frame("INFO_TX", f)); },
           .skipped =
               [&awaited](std::span<const std::uint8_t> f) {
                 app::output::print_dim_str(fmt::format("ignoring while waiting for 0x{:02x}: {}", awaited,
                                                        describe_info_frame("INFO_RX", f)));
               },
           .accepted = [](std::span<const std::uint8_t> f) { app::output::info(describe_info_frame("INFO_RX", f)); }}});
  // What the switch waits for, in its words when it does not come: the acknowledgement, then the
  // reboot request.
  const auto waited = [&s](const zv::device_ondrel::OndrelDeviceError& e, std::uint8_t message) {
    return zv::adapter_words::exchange_failure(
        e, fmt::format("timeout waiting {}ms for Ondrel message 0x{:02x}", s.bounds.dfu_ack.count(), message),
        "INFO_RX channel closed while waiting for Ondrel message");
  };

  // The DFU request carries no payload: its frame is the two bytes 06 00.
  const std::span<const std::uint8_t> no_metadata;
  auto dfu = co_await ops::enter_dfu(exchange, no_metadata, s.bounds.dfu_ack);
  if (!dfu) co_return fail(waited(dfu.error(), oi::DFU_ACK));
  if (dfu->status != 0)
    co_return fail(fmt::format("Ondrel rejected DFU mode switch (DFU_ACK status=0x{:02x})", dfu->status));
  app::output::info("Ondrel persisted DFU mode; waiting for REBOOT_REQ(reason=dfu)...");

  awaited = oi::REBOOT_REQ;
  auto reboot = co_await ops::reboot_request(exchange, s.bounds.dfu_ack);
  // A request without its reason names none.
  const bool unreadable = !reboot && reboot.error().kind == zv::device_ondrel::OndrelDeviceError::Kind::InfoParse;
  if (!reboot && !unreadable)
    co_return fail(fmt::format(
        "DFU mode was persisted, but Ondrel did not request reboot: {}. Ondrel should stay in the current runtime "
        "mode; rerun `switch dfu` after checking logs.",
        waited(reboot.error(), oi::REBOOT_REQ)));
  if (unreadable || reboot->reason != oi::RebootReason::Dfu)
    co_return fail(fmt::format("Ondrel requested unexpected reboot reason {}",
                               unreadable ? std::string_view("Unknown") : oi::name(reboot->reason)));

  const auto ack_deadline = core::saturating_deadline(s.bounds.auto_reboot_ack);
  for (;;) {
    auto r = co_await recv_until(events, ack_deadline);
    if (std::holds_alternative<Lagged>(r)) continue;
    if (std::holds_alternative<Closed>(r)) co_return fail("state channel closed while waiting for CLI auto REBOOT_ACK");
    if (std::holds_alternative<TimedOut>(r))
      co_return fail(fmt::format("timeout waiting {}ms for CLI auto REBOOT_ACK", s.bounds.auto_reboot_ack.count()));
    if (std::holds_alternative<PeripheralEvent::RebootAckSent>(std::get<PeripheralEvent>(r).event)) break;
  }

  auto acked = co_await approve_reboot(s);
  if (!acked) co_return acked;
  app::output::info("CLI REBOOT_ACK sent; keeping runtime link open for Ondrel reboot...");

  std::set<core::Uuid> held;
  for (const auto& u :
       {k::info_tx_char_uuid(), k::kbm_report_char_uuid(), k::nspro_report_char_uuid(), k::xbox_report_char_uuid()})
    if (s.peripheral.is_subscribed(u)) held.insert(u);
  const auto gone_deadline = core::saturating_deadline(s.bounds.unsubscribe);
  while (!held.empty()) {
    auto r = co_await recv_until(events, gone_deadline);
    if (std::holds_alternative<Lagged>(r)) continue;
    if (!std::holds_alternative<PeripheralEvent>(r))
      co_return fail(
          "CLI approved DFU reboot, but Ondrel did not disconnect within 12s. Firmware should abort DFU and stay in "
          "runtime mode rather than silently rebooting.");
    if (auto* sub = std::get_if<PeripheralEvent::Subscription>(&std::get<PeripheralEvent>(r).event)) {
      if (sub->subscribed)
        held.insert(sub->uuid);
      else
        held.erase(sub->uuid);
    }
  }
  app::output::success(
      "Ondrel requested DFU reboot; CLI approved it and Ondrel is rebooting into DFU Peripheral mode.");
  co_return Done{};
}

}  // namespace zv::cli::commands::ble::session
