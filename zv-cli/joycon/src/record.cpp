// `joycon gen2 record`: every notification of a Joy-Con 2 (or a clone) into a record file.
#include "flows.hpp"

#include <asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_joycon/record.hpp>

namespace zv::cli::commands::joycon {

namespace out = zv::cli::app::output;
namespace central = zv::ble::central;
namespace gen2 = zv::device_joycon::gen2;
namespace link = zv::device_joycon::link;
namespace rec = zv::device_joycon::record;

namespace {

nlohmann::json line(std::string_view event) {
  nlohmann::json o = nlohmann::json::object();
  o["event"] = event;
  o["schema"] = rec::schema;
  return o;
}

nlohmann::json start_line(const Gen2RecordArgs& args, const Gen2Candidate& c, std::size_t subscribed) {
  auto o = line("start");
  o["classification_source"] = gen2::source_text(c.classification_source);
  o["device_id"] = args.id;
  o["family"] = gen2::family_text(c.family);
  o["name"] = c.name ? nlohmann::json(*c.name) : nlohmann::json();
  o["resolved_id"] = c.id;
  o["side_hint"] = c.side_hint ? nlohmann::json(gen2::side_text(*c.side_hint)) : nlohmann::json();
  o["started_at"] = rec::timestamp_now();
  o["subscribed"] = subscribed;
  return o;
}

// Decodes one notification into the `decoded` object, or nothing.
using Decode = std::function<std::optional<nlohmann::json>(std::span<const std::uint8_t>)>;

struct Recording {
  const Gen2RecordArgs& args;
  const Gen2Candidate& candidate;
  PeripheralPtr peripheral;
  link::Characteristics subscribed;
  std::string_view frames_word;  // "Gen 2" or "clone"
};

// The loop and the finalisation; the file already holds its head lines.
asio::awaitable<int> record_loop(const Lines& lines, Recording r, rec::RecordWriter& file,
                                 core::ChannelReceiver<platform::ble::Notification>& stream, Decode decode) {
  const auto started = std::chrono::steady_clock::now();
  auto elapsed_ms = [started] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  };
  std::uint64_t raw_packets = 0, decoded_frames = 0;
  link::StreamWaiter waiter(co_await asio::this_coro::executor, link::deadline_after(r.args.duration));
  for (;;) {
    if (r.args.count != 0 && raw_packets >= r.args.count) break;
    auto step = co_await waiter.next(stream);
    if (step.kind != link::StreamStep::Kind::Notification) break;
    ++raw_packets;
    const auto& value = step.notification.value;
    auto decoded = decode(value);
    if (decoded) ++decoded_frames;
    auto o = line("notification");
    o["characteristic"] = uuid_text(step.notification.characteristic);
    o["decoded"] = decoded ? std::move(*decoded) : nlohmann::json();
    o["decoded_seq"] = decoded ? nlohmann::json(decoded_frames) : nlohmann::json();
    o["device_id"] = r.args.id;
    o["elapsed_ms"] = elapsed_ms();
    o["family"] = gen2::family_text(r.candidate.family);
    o["raw_hex"] = core::hex::encode(value);
    o["raw_len"] = value.size();
    o["raw_seq"] = raw_packets;
    o["resolved_id"] = r.candidate.id;
    o["timestamp"] = rec::timestamp_now();
    auto written = file.write_line(o);
    if (!written) {
      co_await link::unsubscribe_all(r.peripheral, r.subscribed);
      Lines::error("Failed to write record packet: " + written.error());
      co_return 3;
    }
  }
  auto stop = line("stop");
  stop["decoded_frames"] = decoded_frames;
  stop["elapsed_ms"] = elapsed_ms();
  stop["raw_packets"] = raw_packets;
  stop["stopped_at"] = rec::timestamp_now();
  auto finished = file.write_line(stop);
  if (finished) finished = file.flush();
  if (!finished) {
    co_await link::unsubscribe_all(r.peripheral, r.subscribed);
    Lines::error("Failed to finalize record file: " + finished.error());
    co_return 3;
  }
  co_await link::unsubscribe_all(r.peripheral, r.subscribed);
  if (lines.json) {
    nlohmann::json o = nlohmann::json::object();
    o["decoded_frames"] = decoded_frames;
    o["output"] = r.args.output;
    o["raw_packets"] = raw_packets;
    o["result"] = "recorded";
    out::print_json_value(o);
  } else {
    lines.dim(fmt::format("Recorded {} raw notification(s), {} decoded {} frame(s).", raw_packets, decoded_frames,
                          r.frames_word));
  }
  co_return 0;
}

// The record file with its "start" line; 3 after the reason (the device is then unsubscribed and
// disconnected).
asio::awaitable<std::expected<rec::RecordWriter, int>> open_with_start(const Gen2RecordArgs& args, PeripheralPtr p,
                                                                       const link::Characteristics& notify,
                                                                       const nlohmann::json& start) {
  auto file = rec::open_record_file(args.output, args.overwrite);
  if (!file) {
    co_await link::unsubscribe_all(p, notify);
    Lines::error(fmt::format("Failed to open record file '{}': {}", args.output, file.error()));
    co_return std::unexpected(3);
  }
  auto head = file->write_line(start);
  if (!head) {
    co_await link::unsubscribe_all(p, notify);
    Lines::error("Failed to write record header: " + head.error());
    co_return std::unexpected(3);
  }
  co_return std::move(*file);
}

asio::awaitable<int> gen2_third_record(const Lines& lines, const Gen2RecordArgs& args, const Gen2Candidate& candidate,
                                       PeripheralPtr p) {
  auto c = co_await clone_from_candidate(lines.json, args.id, candidate, p);
  if (!c) co_return c.error();
  const auto side = c->side;
  const auto& notify = c->notify_characteristics;
  auto stream = co_await open_stream(lines, p, notify, nothing_subscribed_any);
  if (!stream) co_return stream.error();
  auto start = start_line(args, candidate, stream->subscribed);
  start["clone_side"] = gen2::side_text(side);
  start["clone_side_source"] = "name";
  start["gatt"] = c->gatt;
  start["write_characteristic"] = uuid_text(c->write_characteristic.uuid);
  auto file = co_await open_with_start(args, p, notify, start);
  if (!file) co_return file.error();
  auto init = co_await init_clone(*c);
  if (!init) co_return init.error();
  auto init_line = line("clone_init");
  init_line["steps"] = *init;
  init_line["timestamp"] = rec::timestamp_now();
  auto written = file->write_line(init_line);
  if (!written) {
    co_await link::unsubscribe_all(p, notify);
    Lines::error("Failed to write clone init record: " + written.error());
    co_return 3;
  }
  lines.green("Recording all third-party Gen 2 notifications to " + args.output);
  lines.dim("Press Ctrl-C to stop.");
  auto state = std::make_shared<gen2::CloneDecoderState>();
  Decode decode = [state, side](std::span<const std::uint8_t> v) -> std::optional<nlohmann::json> {
    auto r = gen2::decode_clone_input(*state, side, gen2::SideSource::Name, v);
    if (!r) return std::nullopt;
    return r->to_json_value();
  };
  Recording r{args, candidate, p, notify, "clone"};
  co_return co_await record_loop(lines, std::move(r), *file, stream->rx, std::move(decode));
}

}  // namespace

asio::awaitable<int> gen2_record(Gen2RecordArgs args, CentralPtr ble, const out::Sink& sink) {
  const Lines lines{sink.json()};
  auto reached = co_await reach_gen2(lines, "Scanning Joy-Con Gen 2 candidates for recording: ", args.id, ble);
  if (!reached) co_return reached.error();
  const auto& candidate = reached->candidate;
  auto p = reached->peripheral;
  if (candidate.family == gen2::Gen2Family::ThirdParty) co_return co_await gen2_third_record(lines, args, candidate, p);
  auto opened = co_await open_notify_stream(lines, p);
  if (!opened) co_return opened.error();
  const auto& notify = opened->notify;
  auto start = start_line(args, candidate, opened->stream.subscribed);
  start["notification_len"] = 62;
  auto file = co_await open_with_start(args, p, notify, start);
  if (!file) co_return file.error();
  lines.green("Recording all Gen 2 notifications to " + args.output);
  lines.dim("Press Ctrl-C to stop.");
  auto previous = std::make_shared<std::uint32_t>(0);
  Decode decode = [previous](std::span<const std::uint8_t> v) -> std::optional<nlohmann::json> {
    auto f = gen2::decode_gen2_notification(*previous, v);
    if (!f) return std::nullopt;
    return gen2::gen2_frame_to_json(*f);
  };
  Recording r{args, candidate, p, notify, "Gen 2"};
  co_return co_await record_loop(lines, std::move(r), *file, opened->stream.rx, std::move(decode));
}

}  // namespace zv::cli::commands::joycon
