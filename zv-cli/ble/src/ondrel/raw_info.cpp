#include <zv/cli/ble/ondrel/raw_info.hpp>

#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/access.hpp>
#include <zv/cli/ble_link/ondrel/link.hpp>
#include <zv/cli/jc2/files.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/platform/files.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/ondrel_info.hpp>

#include "../adapter_names.hpp"

namespace zv::cli::commands::ble::ondrel {

nlohmann::json merge_object_into(nlohmann::json target, const nlohmann::json& source) {
  if (!target.is_object() || !source.is_object()) return target;
  for (const auto& [name, value] : source.items()) target[name] = value;
  return target;
}

namespace io = zv::ble::ondrel;
namespace pj = zv::protocol::jc2;
namespace fs = std::filesystem;
using link::CmdError, link::from_ble, link::plain;
using nlohmann::json;

namespace {

using zv::protocol::ondrel_info::JC2_MAPPING_WRITE_ACK;
using zv::protocol::ondrel_info::JC2_MAPPING_WRITE_REQ;
// How long the local send-command keeps its peripheral up after the send; an answer of the
// adapter within that time is reported.
inline constexpr std::chrono::milliseconds command_linger{300};

// The answer to a request: the type of the frame that answered and its status byte (0xff for
// an empty payload).
struct Answer {
  std::uint8_t type = 0;
  std::uint8_t status = 0;
};
// Sends `request` and waits up to `limit` for its answer (any acknowledgement, 0x80 and up, when
// it names none); none when nothing answered. Only a request that could not be sent fails.
asio::awaitable<link::CmdResult<std::optional<Answer>>> ask(const ph::PeripheralHandle& peripheral,
                                                      const adapter::Request& request, std::chrono::milliseconds limit,
                                                      bh::Observer observer = {}) {
  std::uint8_t type = 0;
  observer.accepted = [&type](std::span<const std::uint8_t> frame) { type = frame[0]; };
  bh::PeripheralExchange exchange(peripheral, {.observer = std::move(observer)});
  auto reply = co_await exchange.request(request, limit);
  if (reply) co_return Answer{type, reply->status};
  using Kind = zv::device_ondrel::OndrelDeviceError::Kind;
  if (reply.error().kind == Kind::Link || reply.error().kind == Kind::Unsendable)
    co_return std::unexpected(plain(reply.error().text));
  co_return std::nullopt;
}

}  // namespace

link::CmdResult<std::uint8_t> parse_type_byte(std::string_view text) {
  std::string_view t = text;
  while (t.starts_with("0x")) t.remove_prefix(2);
  while (t.starts_with("0X")) t.remove_prefix(2);
  t = core::trim(t);
  if (t.starts_with('+')) t.remove_prefix(1);
  unsigned value = 0;
  bool ok = !t.empty();
  for (char c : t) {
    if (!ok || value > 0xff) break;
    if (!core::hex::is_hex_digit(c))
      ok = false;
    else
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (!ok || value > 0xff)
    return std::unexpected(plain(fmt::format("--type must be a hex byte (0x00..0xff), got: {}", text)));
  return static_cast<std::uint8_t>(value);
}

link::CmdResult<core::Bytes> info_packet(std::uint8_t type, const core::Bytes& payload) {
  if (payload.size() > 255)
    return std::unexpected(plain(fmt::format("payload too long ({} bytes, max 255)", payload.size())));
  core::Bytes packet{type, static_cast<std::uint8_t>(payload.size())};
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

std::optional<std::string> saved_mapping_path(std::string_view device_id) {
  // The id comes from the user: it must stay one file name inside the folder.
  if (device_id.empty() || device_id.find('/') != std::string_view::npos || device_id == "." || device_id == "..")
    return std::nullopt;
  auto path = zv::cli::commands::jc2::mapping_cache_path(device_id);
  if (!path) return std::nullopt;
  return *path;
}

std::optional<json> load_saved_mapping_json(std::string_view device_id) {
  auto path = saved_mapping_path(device_id);
  if (!path) return std::nullopt;
  auto text = platform::files::read_regular_file_bounded(*path, 1 << 20);
  if (!text) return std::nullopt;
  auto value = json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::expected<void, std::string> save_mapping_json(std::string_view device_id, const json& value) {
  auto path = saved_mapping_path(device_id);
  if (!path) return std::unexpected(fmt::format("'{}' cannot name a mapping cache file", device_id));
  std::error_code ec;
  fs::create_directories(fs::path(*path).parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", *path, ec.message()));
  auto written = platform::files::write_private_file_atomic(*path, core::json::write_pretty(value));
  if (!written) return std::unexpected(fmt::format("{}: {}", *path, written.error()));
  return {};
}

namespace {

// The host peripheral of a raw send, advertised for the target, and whether the adapter wrote to
// it within the wait; the packet goes out either way.
struct SendHost {
  ph::PeripheralHandle handle;
  bool seen = false;
};
using SendBody = std::function<asio::awaitable<link::CmdResult<void>>(const SendHost&)>;
// Starts it, waits `wait` seconds for the adapter's first write, with the progress lines
// (`live_line` once the adapter wrote) unless JSON is asked for, runs `body` and stops it.
asio::awaitable<link::CmdResult<void>> with_send_host(app::Context& ctx, const OptText& device_id,
                                                      const OptText& session_key, std::uint64_t wait,
                                                      std::string_view live_line, const SendBody& body) {
  const bool json_out = ctx.json();
  auto target = link::resolve_target(ctx.config(), device_id, session_key, "Zentravoke-CLI");
  if (!target) co_return std::unexpected(target.error());
  const auto config = link::peripheral_config(*target);
  const link::HostBody held = [&](const ph::PeripheralHandle& handle) -> asio::awaitable<link::CmdResult<void>> {
    if (!json_out)
      out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel…",
                            zv::ble::peripheral::advertised_uuid(config).to_string(), wait));
    const bool seen = co_await bh::wait_first_write(handle, core::saturating_deadline(link::seconds_bound(wait)));
    if (!json_out) {
      if (seen)
        out::print_dim_str(live_line);
      else
        out::warn(fmt::format("Ondrel did not write within {}s — sending packet anyway.", wait));
    }
    const SendHost host{handle, seen};
    co_return co_await body(host);
  };
  co_return co_await link::with_host(ctx.ble(), config, held);
}

}  // namespace

asio::awaitable<link::CmdResult<void>> send_command(app::Context& ctx, OndrelSendCommandArgs args) {
  const bool json_out = ctx.json();
  auto type = parse_type_byte(args.ty);
  if (!type) co_return std::unexpected(type.error());
  core::Bytes payload;
  if (args.payload) {
    auto parsed = link::parse_hex_bytes(*args.payload);
    if (!parsed) co_return std::unexpected(parsed.error());
    payload.assign(parsed->begin(), parsed->end());
  }
  auto packet = info_packet(*type, payload);
  if (!packet) co_return std::unexpected(packet.error());
  const std::string packet_hex = core::hex::encode(*packet);

  auto daemon = co_await zv::ble_daemon::client::connect();
  if (!daemon) co_return std::unexpected(plain(daemon.error()));
  if (*daemon) {
    if (!json_out) out::info("[daemon] sending INFO_TX via daemon: " + packet_hex);
    json params = json::object();
    params["type"] = fmt::format("0x{:02x}", *type);
    params["payload_hex"] = core::hex::encode(payload);
    auto called = co_await zv::ble_daemon::client::call("ondrel.send_info", std::move(params), std::chrono::seconds(5));
    if (!called) co_return std::unexpected(plain(called.error()));
    if (json_out)
      out::print_json_line(json{{"ok", true}, {"packet_hex", packet_hex}, {"via", "daemon"}});
    else
      out::success("Sent via daemon.");
    co_return link::CmdResult<void>{};
  }

  bool seen = false;
  bool listening = false;
  std::optional<Answer> answer;
  const SendBody body = [&](const SendHost& host) -> asio::awaitable<link::CmdResult<void>> {
    seen = host.seen;
    if (!json_out) out::success("Sending INFO_TX: " + packet_hex);
    // A notification that no central listens to reaches nobody: the packet is delivered only when
    // the adapter is subscribed to INFO_TX. Most packets have no defined answer, so an answer
    // within the linger time is reported, not required.
    listening = host.handle.is_subscribed(zv::ble::constants::info_tx_char_uuid());
    const auto linger_end = std::chrono::steady_clock::now() + command_linger;
    const adapter::Request request{.channel = adapter::Channel::info, .code = *type, .params = payload};
    auto asked = co_await ask(host.handle, request, command_linger);
    if (!asked) co_return std::unexpected(asked.error());
    answer = *asked;
    co_await core::sleep_for(
        std::chrono::duration_cast<std::chrono::milliseconds>(linger_end - std::chrono::steady_clock::now()));
    co_return link::CmdResult<void>{};
  };
  auto held = co_await with_send_host(ctx, args.device_id, args.session_key, args.wait, "Ondrel link live.", body);
  if (!held) co_return std::unexpected(held.error());
  if (!listening)
    co_return std::unexpected(plain("Ondrel was not subscribed to INFO_TX; the packet was not delivered"));
  if (json_out) {
    out::print_json_line(json{{"ack_seen", answer.has_value()},
                              {"ack_type", answer ? json(fmt::format("0x{:02x}", answer->type)) : json(nullptr)},
                              {"ok", true},
                              {"ondrel_seen", seen},
                              {"packet_hex", packet_hex},
                              {"via", "local"}});
  } else if (answer) {
    out::print_dim_str(fmt::format("Ondrel answered with 0x{:02x}.", answer->type));
  } else {
    out::print_dim_str(fmt::format("No answer from Ondrel within {}ms.", command_linger.count()));
  }
  co_return link::CmdResult<void>{};
}

asio::awaitable<link::CmdResult<void>> send_mapping(app::Context& ctx, OndrelSendMappingArgs args) {
  const bool json_out = ctx.json();
  auto overrides = zv::cli::commands::jc2::parse_mapping_fields(args.fields);
  if (!overrides) co_return std::unexpected(plain(overrides.error()));
  if (args.file) {
    auto doc = zv::cli::commands::jc2::read_mapping_json_file(*args.file);
    if (!doc) co_return std::unexpected(plain(doc.error()));
    if (doc->is_object())
      for (const auto& [name, value] : doc->items())
        if (!overrides->contains(name)) (*overrides)[name] = value;
  }
  if (args.fields.empty() && !args.file)
    co_return std::unexpected(plain("No fields or file specified. Use --field name=value or --file mapping.json."));
  std::string cache_id;
  if (!args.session_key) {
    auto id = link::resolve_device_id(ctx.config(), args.device_id);
    if (!id) co_return std::unexpected(id.error());
    cache_id = *id;
  } else {
    cache_id = args.device_id.value_or("default");
  }
  json base;
  if (auto cached = load_saved_mapping_json(cache_id)) {
    if (!json_out) out::print_dim_str("Loaded base mapping from local cache.");
    base = std::move(*cached);
  } else {
    if (!json_out) out::warn("No local cache found — using firmware defaults as base.");
    base = pj::Jc2MappingConfig::default_config().to_json_value();
  }
  json merged = merge_object_into(std::move(base), *overrides);
  auto record = pj::Jc2MappingConfig::from_json_value(merged);
  if (!record) co_return std::unexpected(plain("Mapping config is invalid after merge: " + record.error().message));
  // Changed fields change the sum: the record goes out with its checksum recomputed, and the
  // cache keeps the record as sent.
  record->checksum = record->compute_checksum();
  if (merged.is_object()) merged["checksum"] = record->checksum;
  const auto wire = record->copy_wire_bytes();
  auto frame = io::encode_info_frame(JC2_MAPPING_WRITE_REQ, wire);
  if (!frame) co_return std::unexpected(plain("Failed to build mapping packet: " + frame.error().message()));
  if (!json_out)
    out::info(fmt::format("Sending legacy Jc2MappingWriteReq (0x20) diagnostic [{} bytes payload, checksum=0x{:02x}]",
                          wire.size(), record->checksum));

  std::optional<Answer> answer;
  const SendBody body = [&](const SendHost& host) -> asio::awaitable<link::CmdResult<void>> {
    bh::Observer shown;
    if (!json_out)
      shown.sent = [&args](std::span<const std::uint8_t> sent) {
        out::print_dim_str(
            fmt::format("Sent 0x20 [{} bytes], waiting {}s for 0xA0 ACK…", sent.size(), args.ack_timeout));
      };
    const adapter::Request request{.channel = adapter::Channel::info,
                                   .code = JC2_MAPPING_WRITE_REQ,
                                   .params = std::vector<std::uint8_t>(wire.begin(), wire.end()),
                                   .ack = JC2_MAPPING_WRITE_ACK};
    auto asked = co_await ask(host.handle, request, link::seconds_bound(args.ack_timeout), std::move(shown));
    if (!asked) co_return std::unexpected(asked.error());
    answer = *asked;
    co_await core::sleep_for(std::chrono::milliseconds(200));
    co_return link::CmdResult<void>{};
  };
  auto held = co_await with_send_host(ctx, args.device_id, args.session_key, args.wait,
                                      "Ondrel link live — sending mapping.", body);
  if (!held) co_return std::unexpected(held.error());
  if (answer && answer->status == 0) {
    auto saved = save_mapping_json(cache_id, merged);
    if (json_out) {
      out::print_json_line(json{{"action", "ble_send_mapping"},
                                {"checksum", fmt::format("0x{:02x}", record->checksum)},
                                {"fields", args.fields},
                                {"result", "ack"}});
    } else {
      std::string list;
      for (const auto& f : args.fields) list += (list.empty() ? "" : ", ") + f;
      out::success("JC2 mapping written via BLE. Fields: " + (args.fields.empty() ? std::string("(from file)") : list));
    }
    if (!saved) out::warn("Could not save the local mapping cache: " + saved.error());
    co_return link::CmdResult<void>{};
  }
  if (json_out) {
    out::print_json_line(json{{"action", "ble_send_mapping"},
                              {"message",
                               "Packet sent but no legacy Jc2MappingWriteAck (0xA0) received within timeout. This raw "
                               "0x20 path is deprecated; use ble jc2 read-mapping/write-mapping/set-mapping."},
                              {"result", "no_ack"}});
  } else {
    out::warn(
        "Packet sent but no legacy Jc2MappingWriteAck (0xA0) received. The raw 0x20 path is deprecated; use ble jc2 "
        "read-mapping/write-mapping/set-mapping or the iOS INFO JC2 control path.");
  }
  if (answer)
    co_return std::unexpected(plain(fmt::format("Ondrel refused the mapping write with status {}", answer->status)));
  co_return std::unexpected(plain(fmt::format("No Jc2MappingWriteAck (0xA0) within {}s", args.ack_timeout)));
}

}  // namespace zv::cli::commands::ble::ondrel
