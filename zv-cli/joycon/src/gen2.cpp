// `joycon gen2 connect` and `joycon gen2 read`.
#include "flows.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/core/json.hpp>

namespace zv::cli::commands::joycon {

namespace out = zv::cli::app::output;
namespace central = zv::ble::central;
namespace gen2 = zv::device_joycon::gen2;
namespace link = zv::device_joycon::link;

namespace {

constexpr std::string_view scanning = "Scanning Joy-Con Gen 2 candidates: ";

nlohmann::json connect_object(const std::string& id, const Gen2Candidate& c, std::size_t services) {
  nlohmann::json o = nlohmann::json::object();
  o["classification_source"] = gen2::source_text(c.classification_source);
  o["family"] = gen2::family_text(c.family);
  o["id"] = id;
  o["name"] = c.name ? nlohmann::json(*c.name) : nlohmann::json();
  o["resolved_id"] = c.id;
  o["result"] = "connected";
  o["services"] = services;
  o["side_hint"] = c.side_hint ? nlohmann::json(gen2::side_text(*c.side_hint)) : nlohmann::json();
  return o;
}

}  // namespace

asio::awaitable<int> gen2_connect(std::string id, CentralPtr ble, const out::Sink& sink) {
  const Lines lines{sink.json()};
  auto reached = co_await reach_gen2(lines, scanning, id, ble);
  if (!reached) co_return reached.error();
  auto& candidate = reached->candidate;
  auto p = reached->peripheral;
  const auto services = p->services().size();
  if (candidate.family == gen2::Gen2Family::OriginalPath) {
    if (lines.json) {
      out::print_json_value(connect_object(id, candidate, services));
    } else {
      lines.green(fmt::format("Connected original-path Gen 2 and discovered {} GATT service(s).", services));
      lines.dim("One-shot connect check complete; use `joycon gen2 read` for input streaming.");
    }
    (void)co_await central::disconnect(p);
    co_return 0;
  }
  auto c = co_await clone_from_candidate(lines.json, id, candidate, p);
  if (!c) co_return c.error();
  auto subscribed = co_await subscribe_notifications(lines, p, c->notify_characteristics, nothing_subscribed_any);
  if (!subscribed) {
    (void)co_await central::disconnect(p);
    co_return subscribed.error();
  }
  auto init = co_await init_clone(*c);
  if (!init) co_return init.error();
  const auto side = c->side;
  if (lines.json) {
    auto o = connect_object(id, candidate, services);
    o["gatt"] = c->gatt;
    o["init"] = *init;
    o["side"] = gen2::side_text(side);
    o["side_source"] = "name";
    o["subscribed"] = *subscribed;
    o["write_characteristic"] = uuid_text(c->write_characteristic.uuid);
    out::print_json_value(o);
  } else {
    lines.green(fmt::format("Connected third-party Gen 2 ({}, source=name); subscribed to {} notify/indicate "
                            "characteristic(s).",
                            gen2::side_text(side), *subscribed));
    lines.dim("Clone init sequence completed; use `joycon gen2 read` to stream input.");
  }
  co_await link::unsubscribe_all(p, c->notify_characteristics);
  co_return 0;
}

asio::awaitable<std::expected<NotifyStream, int>> open_notify_stream(const Lines& lines, PeripheralPtr p) {
  auto notify = link::collect_notify_only(*p);
  if (notify.empty()) {
    (void)co_await central::disconnect(p);
    Lines::error("No notify characteristic found on this device.");
    co_return std::unexpected(4);
  }
  auto stream = co_await open_stream(lines, p, notify, nothing_subscribed_notify);
  if (!stream) co_return std::unexpected(stream.error());
  co_return NotifyStream{std::move(notify), std::move(*stream)};
}

asio::awaitable<int> gen2_read(Gen2ReadArgs args, CentralPtr ble, const out::Sink& sink) {
  const Lines lines{args.format == "json" || sink.json()};
  auto reached = co_await reach_gen2(lines, scanning, args.id, ble);
  if (!reached) co_return reached.error();
  auto& candidate = reached->candidate;
  auto p = reached->peripheral;
  if (candidate.family == gen2::Gen2Family::ThirdParty) {
    ThirdReadRequest req{args.id, args.count, args.duration, lines.json};
    co_return co_await gen2_third_read(std::move(req), std::move(candidate), p);
  }
  auto opened = co_await open_notify_stream(lines, p);
  if (!opened) co_return opened.error();
  auto& notify = opened->notify;
  auto* stream = &opened->stream;
  lines.green(fmt::format("Subscribed to {} notify characteristic(s); classified as {}; waiting for {}-byte input "
                          "frames.",
                          stream->subscribed, gen2::family_text(candidate.family), 62));
  lines.dim("Press Ctrl-C to stop.");
  std::uint32_t previous = 0;
  std::uint64_t frames = 0;
  link::StreamWaiter waiter(co_await asio::this_coro::executor, link::deadline_after(args.duration));
  for (;;) {
    if (args.count != 0 && frames >= args.count) break;
    auto step = co_await waiter.next(stream->rx);
    if (step.kind != link::StreamStep::Kind::Notification) break;
    const auto& value = step.notification.value;
    auto frame = gen2::decode_gen2_notification(previous, value);
    if (!frame) continue;
    ++frames;
    if (lines.json) {
      auto o = gen2::gen2_frame_to_json(*frame);
      o["characteristic"] = uuid_text(step.notification.characteristic);
      o["device_id"] = args.id;
      o["family"] = gen2::family_text(candidate.family);
      o["raw_len"] = value.size();
      o["seq"] = frames;
      out::print_json_line(o);
    } else {
      out::write_line_stdout(gen2::gen2_frame_line(frames, *frame));
    }
  }
  co_await link::unsubscribe_all(p, notify);
  lines.dim(fmt::format("Total Gen 2 input frames received: {}", frames));
  co_return 0;
}

}  // namespace zv::cli::commands::joycon
