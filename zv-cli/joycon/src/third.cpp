// `joycon gen2-3rd`: third-party controllers that imitate a Joy-Con 2, and the clone reader
// that `joycon gen2 read` hands such a device to.
#include <algorithm>

#include <asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/joycon/family.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>

#include "flows.hpp"

namespace zv::cli::commands::joycon {

namespace out = zv::cli::app::output;
namespace central = zv::ble::central;
namespace disc = zv::device_joycon::discovery;
namespace gen2 = zv::device_joycon::gen2;
namespace link = zv::device_joycon::link;

namespace {

std::string manufacturer_cell(const disc::ScannedDevice& d) {
  if (d.manufacturer_data_by_id.empty()) return "-";
  std::vector<std::string> parts;
  for (const auto& [id, text] : d.manufacturer_data_by_id)
    parts.push_back(fmt::format("0x{:04x}:{}", id, truncate_with_ellipsis(text, 16)));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

// Reaches a clone by `id` and checks its layout; the status after the reason was printed.
asio::awaitable<std::expected<ConnectedClone, int>> gen2_third_connect(const std::string& id, std::string_view side,
                                                                        bool json, CentralPtr ble) {
  if (auto refused = disc::refuse_empty_selector(id)) {
    Lines::error("Third-party JoyCon2 device not found: " + refused->message());
    co_return std::unexpected(4);
  }
  auto p = co_await link::connect_device(id, peripheral_wait, ble);
  if (!p) {
    print_connect_failure(p.error(), "Third-party JoyCon2 device not found: ");
    co_return std::unexpected(4);
  }
  ConnectedClone c;
  c.peripheral = *p;
  auto props = co_await c.peripheral->properties();
  if (props) c.name = props->local_name;
  c.gatt = link::collect_characteristics(*c.peripheral);
  auto write = link::find_clone_write_characteristic(*c.peripheral);
  c.notify_characteristics = link::collect_notify_characteristic_list(*c.peripheral);
  std::tie(c.side, c.side_source) = resolve_clone_side(side, c.name);
  if (!write) {
    if (json) {
      nlohmann::json o = nlohmann::json::object();
      o["error"] = "write_characteristic_not_found";
      o["gatt"] = c.gatt;
      o["id"] = id;
      o["wanted"] = gen2::clone_write_characteristic;
      out::print_json_value(o);
    } else {
      Lines::error(fmt::format("Clone write characteristic not found: {}", gen2::clone_write_characteristic));
      print_gatt_table(c.gatt);
    }
    (void)co_await central::disconnect(c.peripheral);
    co_return std::unexpected(4);
  }
  c.write_characteristic = *write;
  if (c.notify_characteristics.empty()) {
    (void)co_await central::disconnect(c.peripheral);
    Lines::error(no_notify_indicate);
    co_return std::unexpected(4);
  }
  co_return c;
}

void print_clone_gatt_report(bool json, const std::string& id, const ConnectedClone& c) {
  if (json) {
    nlohmann::json o = nlohmann::json::object();
    o["device_id"] = id;
    o["event"] = "gatt";
    o["gatt"] = c.gatt;
    o["name"] = c.name ? nlohmann::json(*c.name) : nlohmann::json();
    o["notify_count"] = c.notify_characteristics.size();
    o["side"] = gen2::side_text(c.side);
    o["side_source"] = gen2::side_source_text(c.side_source);
    o["write_characteristic"] = uuid_text(c.write_characteristic.uuid);
    out::print_json_line(o);
    return;
  }
  const Lines lines{false};
  lines.green(fmt::format("Discovered {} GATT characteristic(s).", c.gatt.size()));
  print_gatt_table(c.gatt);
}

}  // namespace

asio::awaitable<std::expected<OpenStream, int>> open_stream(const Lines& lines, PeripheralPtr p,
                                                            link::Characteristics list, std::string_view none_line) {
  // The stream is open before the first subscription, so that a frame the device sends as soon as
  // it is subscribed is not lost.
  auto stream = co_await p->notifications();
  if (!stream) {
    Lines::error("Notification stream failed: " + stream.error().text);
    (void)co_await central::disconnect(p);
    co_return std::unexpected(4);
  }
  auto n = co_await subscribe_notifications(lines, p, list, none_line);
  if (!n) {
    (void)co_await central::disconnect(p);
    co_return std::unexpected(n.error());
  }
  co_return OpenStream{std::move(*stream), *n};
}

asio::awaitable<std::expected<std::vector<nlohmann::json>, int>> init_clone(const ConnectedClone& c) {
  auto init = co_await link::run_clone_init(c.peripheral, c.write_characteristic, c.side == gen2::Gen2Side::Right);
  if (!init) {
    co_await link::unsubscribe_all(c.peripheral, c.notify_characteristics);
    Lines::error("Clone init sequence failed: " + init.error().message());
    co_return std::unexpected(4);
  }
  co_return std::move(*init);
}

asio::awaitable<std::expected<ConnectedClone, int>> clone_from_candidate(bool json, const std::string& id,
                                                                         const Gen2Candidate& candidate,
                                                                         PeripheralPtr p) {
  ConnectedClone c;
  c.peripheral = p;
  c.name = candidate.name;
  c.gatt = link::collect_characteristics(*p);
  auto write = link::find_clone_write_characteristic(*p);
  if (!write) {
    require_clone_write_characteristic(json, id, candidate.family == gen2::Gen2Family::ThirdParty, c.gatt);
    (void)co_await central::disconnect(p);
    co_return std::unexpected(4);
  }
  c.write_characteristic = *write;
  c.notify_characteristics = link::collect_notify_characteristic_list(*p);
  if (c.notify_characteristics.empty()) {
    (void)co_await central::disconnect(p);
    Lines::error(no_notify_indicate);
    co_return std::unexpected(4);
  }
  if (!candidate.side_hint) {
    (void)co_await central::disconnect(p);
    Lines::error(no_side_hint);
    co_return std::unexpected(4);
  }
  c.side = *candidate.side_hint;
  c.side_source = gen2::SideSource::Name;
  co_return c;
}

asio::awaitable<int> gen2_third_list(third::Gen2ThirdListArgs args, CentralPtr ble, const out::Sink& sink) {
  const Lines lines{sink.json()};
  lines.cyan(fmt::format("Scanning for third-party JoyCon2-compatible BLE devices for {}s...", args.timeout));
  auto adapter = co_await central::first_adapter(ble);
  if (!adapter) {
    Lines::error("BLE adapter unavailable: " + adapter.error().message());
    co_return 4;
  }
  const auto duration = std::chrono::duration<long double>(static_cast<long double>(args.timeout));
  const auto bounded = duration > std::chrono::hours(24 * 365) ? std::chrono::nanoseconds::max()
                                                                : std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
  auto devices = co_await central::scan(*adapter, std::nullopt, bounded, false, std::nullopt);
  if (!devices) {
    Lines::error("BLE scan failed: " + devices.error().message());
    co_return 4;
  }
  auto kept = disc::retain_nintendo_devices(std::move(*devices));
  if (lines.json) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& d : kept) arr.push_back(disc::scan_device_to_json(d));
    out::print_json_value(arr);
    co_return 0;
  }
  if (kept.empty()) {
    lines.yellow("No BLE devices with Nintendo manufacturer data found.");
    lines.dim("Put the third-party JoyCon2 into pairing mode and try again.");
    co_return 1;
  }
  std::vector<out::Row> rows;
  for (const auto& d : kept)
    rows.push_back({printable(d.id), printable(d.address), printable(d.name.value_or("-")), std::to_string(d.rssi),
                    join_with_more_suffix(d.service_uuids, 3), printable(manufacturer_cell(d))});
  sink.print_table({"ID", "Address", "Name", "RSSI", "Services", "Manufacturer Data"}, rows);
  co_return 0;
}

asio::awaitable<int> gen2_third_connect_command(third::Gen2ThirdConnectArgs args, CentralPtr ble,
                                                const out::Sink& sink) {
  const Lines lines{sink.json()};
  lines.cyan("Connecting to third-party JoyCon2-compatible device: " + args.id);
  auto c = co_await gen2_third_connect(args.id, args.side, lines.json, ble);
  if (!c) co_return c.error();
  auto n = co_await subscribe_notifications(lines, c->peripheral, c->notify_characteristics, nothing_subscribed_any);
  if (!n) {
    (void)co_await central::disconnect(c->peripheral);
    co_return n.error();
  }
  auto init = co_await init_clone(*c);
  if (!init) co_return init.error();
  if (lines.json) {
    nlohmann::json o = nlohmann::json::object();
    o["gatt"] = c->gatt;
    o["id"] = args.id;
    o["init"] = *init;
    o["name"] = c->name ? nlohmann::json(*c->name) : nlohmann::json();
    o["result"] = "connected";
    o["side"] = gen2::side_text(c->side);
    o["side_source"] = gen2::side_source_text(c->side_source);
    o["subscribed"] = *n;
    o["write_characteristic"] = uuid_text(c->write_characteristic.uuid);
    out::print_json_value(o);
  } else {
    lines.green(fmt::format("Connected as {} (side_source={}); subscribed to {} notify/indicate characteristic(s).",
                            gen2::side_text(c->side), gen2::side_source_text(c->side_source), *n));
    lines.dim("Clone init sequence completed; use `joycon gen2-3rd read` to stream input.");
  }
  co_await link::unsubscribe_all(c->peripheral, c->notify_characteristics);
  co_return 0;
}

asio::awaitable<int> gen2_third_read_command(third::Gen2ThirdReadArgs args, CentralPtr ble, const out::Sink& sink) {
  const Lines lines{args.format == "json" || sink.json()};
  lines.cyan("Connecting to third-party JoyCon2-compatible device: " + args.id);
  auto c = co_await gen2_third_connect(args.id, args.side, lines.json, ble);
  if (!c) co_return c.error();
  if (args.raw) print_clone_gatt_report(lines.json, args.id, *c);
  auto stream = co_await open_stream(lines, c->peripheral, c->notify_characteristics, nothing_subscribed_any);
  if (!stream) co_return stream.error();
  const auto subscribed = stream->subscribed;
  auto steps = co_await init_clone(*c);
  if (!steps) co_return steps.error();
  if (args.raw && lines.json) {
    nlohmann::json o = nlohmann::json::object();
    o["device_id"] = args.id;
    o["event"] = "init";
    o["steps"] = *steps;
    out::print_json_line(o);
  }
  lines.green(fmt::format("Subscribed to {} notify/indicate characteristic(s); waiting for clone input frames.",
                          subscribed));
  lines.dim("Press Ctrl-C to stop.");
  std::uint64_t raw_seq = 0, frames = 0;
  gen2::CloneDecoderState state;
  link::StreamWaiter waiter(co_await asio::this_coro::executor, link::deadline_after(args.duration));
  for (;;) {
    if (args.count != 0 && frames >= args.count) break;
    auto step = co_await waiter.next(stream->rx);
    if (step.kind != link::StreamStep::Kind::Notification) break;
    ++raw_seq;
    const auto& value = step.notification.value;
    auto rec = gen2::decode_clone_input(state, c->side, c->side_source, value);
    if (rec) ++frames;
    if (args.raw) {
      if (lines.json) {
        nlohmann::json o = nlohmann::json::object();
        o["characteristic"] = uuid_text(step.notification.characteristic);
        o["decoded"] = rec ? rec->to_json_value() : nlohmann::json();
        o["device_id"] = args.id;
        o["event"] = "notification";
        o["frame_seq"] = rec ? nlohmann::json(frames) : nlohmann::json();
        o["raw_hex"] = core::hex::encode(value);
        o["raw_len"] = value.size();
        o["raw_seq"] = raw_seq;
        out::print_json_line(o);
      } else {
        out::write_line_stdout(fmt::format("[raw #{:>4}] {} len={} raw={}", raw_seq,
                                           uuid_text(step.notification.characteristic), value.size(),
                                           core::hex::encode(value)));
      }
    }
    if (!rec) continue;
    if (lines.json) {
      if (!args.raw) out::write_json_stdout(rec->to_json_text());
    } else {
      out::write_line_stdout(gen2::format_clone_input_line(frames, *rec, args.raw));
    }
  }
  co_await link::unsubscribe_all(c->peripheral, c->notify_characteristics);
  lines.dim(fmt::format("Total clone input frames received: {}; raw notifications: {}", frames, raw_seq));
  co_return 0;
}

asio::awaitable<int> gen2_third_read(ThirdReadRequest req, Gen2Candidate candidate, PeripheralPtr p) {
  const Lines lines{req.json};
  auto c = co_await clone_from_candidate(req.json, req.id, candidate, p);
  if (!c) co_return c.error();
  auto stream = co_await open_stream(lines, p, c->notify_characteristics, nothing_subscribed_any);
  if (!stream) co_return stream.error();
  const auto subscribed = stream->subscribed;
  auto steps = co_await init_clone(*c);
  if (!steps) co_return steps.error();
  const auto family = gen2::family_text(candidate.family);
  if (req.json) {
    nlohmann::json o = nlohmann::json::object();
    o["device_id"] = req.id;
    o["event"] = "init";
    o["family"] = family;
    o["side"] = gen2::side_text(c->side);
    o["side_source"] = "name";
    o["steps"] = *steps;
    out::print_json_line(o);
  }
  lines.green(fmt::format("Subscribed to {} notify/indicate characteristic(s); classified as {} {}; waiting for clone "
                          "input frames.",
                          subscribed, family, gen2::side_text(c->side)));
  lines.dim("Press Ctrl-C to stop.");
  std::uint64_t frames = 0;
  gen2::CloneDecoderState state;
  link::StreamWaiter waiter(co_await asio::this_coro::executor, link::deadline_after(req.duration));
  for (;;) {
    if (req.count != 0 && frames >= req.count) break;
    auto step = co_await waiter.next(stream->rx);
    if (step.kind != link::StreamStep::Kind::Notification) break;
    auto rec = gen2::decode_clone_input(state, c->side, c->side_source, step.notification.value);
    if (!rec) continue;
    ++frames;
    if (!req.json) {
      out::write_line_stdout(gen2::format_clone_input_line(frames, *rec, false));
      continue;
    }
    auto o = rec->to_json_value();
    o.erase("raw_hex");
    o["stick"] = {{"x", rec->stick_x}, {"y", rec->stick_y}};
    o.erase("stick_x");
    o.erase("stick_y");
    o["seq"] = frames;
    o["characteristic"] = uuid_text(step.notification.characteristic);
    o["device_id"] = req.id;
    o["family"] = family;
    out::print_json_line(o);
  }
  co_await link::unsubscribe_all(p, c->notify_characteristics);
  lines.dim(fmt::format("Total third-party Gen 2 input frames received: {}", frames));
  co_return 0;
}

}  // namespace zv::cli::commands::joycon
