// `peripheral.jc2`: the session's Joy-Con 2 words as control requests, and the request/ACK
// exchange every Joy-Con 2 action of the daemon goes through.
#include <zv/ble_daemon/methods.hpp>

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include <zv/ble/jc2_exchange.hpp>
#include <zv/ble_daemon/supervisor.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

#include "jc2_table.hpp"
#include "methods_mapping.hpp"
#include "options.hpp"
#include "transfer.hpp"

namespace zv::ble_daemon::methods {
namespace {

namespace adapter = zv::device_ondrel::client;
namespace ops = zv::device_ondrel::operations;
using Sub = protocol::jc2::Jc2SubCommand;
using nlohmann::json;
using rpc::RpcError;

constexpr std::uint8_t code(Sub sub) { return std::to_underlying(sub); }

constexpr std::string_view usage_text =
    "usage: jc2 <left|right|both on|off|activate [side]|deactivate|status|detail|family|stop-scan|resume-scan|"
    "disconnect <side>|passthrough <on|off>|imu <on|off> [--left|--right|--both]|rumble [short|long|stop] "
    "[--side left|right|both]|read-mapping|write-mapping <path>|set-mapping --field k=v>";

RpcError usage(std::string text) { return RpcError::invalid_params(std::move(text)); }

std::string lower(std::string_view s) { return core::to_ascii_lowercase(s); }

std::expected<std::uint8_t, RpcError> side_code(std::string_view text, bool empty_is_both) {
  const std::string s = lower(text);
  if (s == "left") return 0;
  if (s == "right") return 1;
  if (s == "both" || (empty_is_both && s.empty())) return 255;
  return std::unexpected(usage("unknown JC2 side: " + s + " (use left|right|both)"));
}

std::expected<std::uint8_t, RpcError> rumble_effect(std::string_view text) {
  const std::string s = lower(text);
  if (s == "long") return 1;
  if (s == "stop") return 0;
  if (s == "short") return 3;
  return std::unexpected(usage("unknown JC2 rumble effect: " + s + " (use short|long|stop)"));
}

std::string_view side_label(std::uint8_t code) { return code == 0 ? "left" : code == 1 ? "right" : "both"; }
std::string_view effect_label(std::uint8_t code) { return code == 0 ? "stop" : code == 1 ? "long" : "short"; }

// The side text of `activate` and `disconnect`: `--side X`, `--side=X` or the first word.
std::optional<std::string> side_text(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  if (args[0] == "--side") return args.size() > 1 ? std::optional<std::string>(args[1]) : std::nullopt;
  if (args[0].starts_with("--side=")) return args[0].substr(7);
  return args[0];
}

std::optional<bool> switch_word(std::string_view w, bool allow_enable) {
  if (w == "1" || w == "on" || w == "yes" || w == "true" || (allow_enable && w == "enable")) return true;
  if (w == "0" || w == "off" || w == "no" || w == "false" || (allow_enable && w == "disable")) return false;
  return std::nullopt;
}

// A word's default bound is the longest acknowledgement bound of the requests it may send,
// from the client's one table: `left`, `right` and `both` activate, deactivate or disconnect;
// the mapping words (and the words the grammar refuses) move the mapping table. `family` waits
// as long as those: a session asks it as a controller connects, while the adapter is busy.
std::uint64_t default_timeout_ms(std::string_view word) {
  using S = protocol::jc2::Jc2SubCommand;
  auto bound = [](S sub) {
    return static_cast<std::uint64_t>(adapter::jc2_ack_timeout(std::to_underlying(sub)).count());
  };
  if (word == "left" || word == "right" || word == "both")
    return std::max({bound(S::ACTIVATE), bound(S::DEACTIVATE), bound(S::DISCONNECT)});
  static constexpr std::pair<std::string_view, S> one_request[] = {{"activate", S::ACTIVATE},
                                                                   {"deactivate", S::DEACTIVATE},
                                                                   {"status", S::QUERY_DETAIL},
                                                                   {"detail", S::QUERY_DETAIL},
                                                                   {"stop-scan", S::STOP_SCAN},
                                                                   {"resume-scan", S::RESUME_SCAN},
                                                                   {"disconnect", S::DISCONNECT},
                                                                   {"passthrough", S::SET_PASSTHROUGH},
                                                                   {"imu", S::SET_IMU_ENABLE},
                                                                   {"rumble", S::RUMBLE}};
  for (const auto& [w, sub] : one_request)
    if (word == w) return bound(sub);
  return bound(S::MAPPING_V7_INFO);
}


asio::awaitable<Result> one_request(std::shared_ptr<state::DaemonState> st, const std::string& word,
                                    const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  auto cmd = parse_jc2_command(word, args);
  if (!cmd) co_return std::unexpected(cmd.error());
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  auto guard = co_await st->exchange_lock().lock();
  if (!guard) co_return std::unexpected(RpcError::failed("JC2 request cancelled"));
  auto ack = co_await jc2_request(*p, cmd->sub_cmd, cmd->params, timeout);
  guard->unlock();
  if (!ack) co_return std::unexpected(ack.error());
  json r = json::object();
  r["ok"] = ack->status == 0;
  r["action"] = cmd->name;
  r["label"] = cmd->label;
  r["status"] = ack->status;
  r["sub"] = cmd->sub_cmd;
  r["payload_hex"] = core::hex::encode(ack->payload);
  const auto sub = static_cast<Sub>(cmd->sub_cmd);
  if (protocol::jc2::ack_reports_state(sub)) {
    const std::uint8_t state = ble::jc2_exchange::jc2_state_byte(ack->payload);
    r["state"] = state;
    r["state_name"] = supervisor::jc2_state_name(state);
  }
  if (ack->status == 0 && sub == Sub::QUERY_DETAIL) {
    auto detail = supervisor::decode_jc2_detail(ack->payload);
    if (!detail) co_return std::unexpected(detail.error());
    r["detail"] = std::move(*detail);
  }
  if (ack->status == 0 && sub == Sub::QUERY_DEVICE_FAMILY) {
    auto families = protocol::jc2::Jc2Families::parse(ack->payload);
    if (!families)
      co_return std::unexpected(RpcError::make(-32603, "decode JC2 family: " + families.error().message()));
    r["family"] = families->to_json_value();
  }
  co_return r;
}

asio::awaitable<Result> read_mapping(std::shared_ptr<state::DaemonState> st, std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  auto guard = co_await st->exchange_lock().lock();
  if (!guard) co_return std::unexpected(RpcError::failed("JC2 request cancelled"));
  device_ondrel::ble_host::PeripheralExchange carrier(*p);
  adapter::RecordingExchange sent(carrier);
  auto mapping = co_await ops::read_mapping(sent, timeout);
  guard->unlock();
  // A refusal is an answer: the reply shows its status.
  const bool refused = !mapping && mapping.error().kind == device_ondrel::OndrelDeviceError::Kind::Jc2Rejected;
  if (!mapping && !refused) co_return std::unexpected(transfer::worded(mapping.error(), sent));
  json r = json::object();
  r["action"] = "read-mapping";
  r["status"] = refused ? static_cast<std::uint8_t>(mapping.error().jc2_reject) : std::uint8_t{0};
  r["sub"] = std::to_underlying(Sub::READ_MAPPING);
  r["ok"] = !refused;
  if (refused) co_return r;
  r["mapping"] = mapping->to_json_value();
  co_return r;
}

using V7 = protocol::jc2::Jc2MappingV7Config;
using jc2_table::mapping_reply;
using jc2_table::read_v7;
using jc2_table::write_v7;

// One source switched in the table, then the table finalized; the refusals in the daemon's words.
std::expected<void, RpcError> apply_mapping_switch(V7& table, const std::string& word, const std::string* source,
                                                   bool on) {
  const auto which = protocol::jc2::parse_source_switch(word);
  if (!which) return std::unexpected(RpcError::invalid_params("unknown source switch '" + word + "'"));
  const auto text = source ? std::optional<std::string_view>(*source) : std::nullopt;
  auto set = protocol::jc2::set_source_switch(table, *which, text, on);
  if (set) return {};
  using Kind = protocol::jc2::SwitchRefusal::Kind;
  switch (set.error().kind) {
    case Kind::missing_source:
      return std::unexpected(RpcError::invalid_params("missing button source"));
    case Kind::bad_source:
      return std::unexpected(RpcError::invalid_params("invalid button source: " + set.error().text));
    case Kind::not_a_button:
      return std::unexpected(RpcError::invalid_params("source '" + set.error().text + "' is not a JoyCon2 button"));
    case Kind::both_sides:
      break;
  }
  return std::unexpected(RpcError::invalid_params("button source cannot use side both"));
}

// `enable`, `disable` and `imu-priority`: one read-modify-write of the v7 table under the
// exchange lock, so edits of different connections never lose each other's changes.
asio::awaitable<Result> table_shortcut(std::shared_ptr<state::DaemonState> st, const std::string& word,
                                       const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  const bool readback = std::find(args.begin(), args.end(), "--readback") != args.end();
  const auto rest = core::args_without_readback(args);
  const bool priority = word == "imu-priority";
  if (rest.empty())
    co_return std::unexpected(RpcError::invalid_params(
        priority ? "usage: jc2 imu-priority <right|left|first-active|none>"
                 : "usage: jc2 enable|disable <button <source>|left-stick|right-stick|left-imu|right-imu>"));
  auto guard = co_await st->exchange_lock().lock();
  if (!guard) co_return std::unexpected(RpcError::failed("JC2 request cancelled"));
  auto table = co_await read_v7(*p, timeout);
  if (!table) co_return std::unexpected(table.error());
  if (priority) {
    auto v = protocol::jc2::parse_imu_priority(rest[0]);
    if (!v) co_return fail(std::move(v.error()));
    table->imu_priority = *v;
    table->finalize();
  } else {
    auto applied = apply_mapping_switch(*table, rest[0], rest.size() > 1 ? &rest[1] : nullptr, word == "enable");
    if (!applied) co_return std::unexpected(applied.error());
  }
  auto written = co_await write_v7(*p, *table, timeout);
  if (!written) co_return std::unexpected(written.error());
  if (readback) {
    auto again = co_await read_v7(*p, timeout);
    if (!again) co_return std::unexpected(again.error());
    co_return mapping_reply(priority ? "imu_priority_readback" : "mapping_switch_readback", *again);
  }
  json r = json::object();
  r["ok"] = true;
  r["action"] = word;
  r[priority ? "value" : "source"] = rest[0];
  co_return r;
}

}  // namespace

std::expected<Jc2TextCommand, RpcError> parse_jc2_command(std::string_view word, const std::vector<std::string>& args) {
  const std::string w(word);
  auto simple = [&](Sub sub) { return Jc2TextCommand{{}, w, code(sub), ""}; };
  if (w == "left" || w == "right" || w == "both") {
    const std::string onoff = args.empty() ? "" : lower(args[0]);
    if (onoff != "on" && onoff != "off") return std::unexpected(usage("usage: jc2 " + w + " <on|off>"));
    if (onoff == "on")
      return Jc2TextCommand{{static_cast<std::uint8_t>(w == "left" ? 1 : w == "right" ? 2 : 0)}, "activate",
                            code(Sub::ACTIVATE), w};
    if (w == "both") return Jc2TextCommand{{}, "deactivate", code(Sub::DEACTIVATE), w};
    return Jc2TextCommand{{static_cast<std::uint8_t>(w == "left" ? 0 : 1)}, "disconnect", code(Sub::DISCONNECT), w};
  }
  if (w == "activate") {
    const std::string text = args.empty() ? "both" : side_text(args).value_or("both");
    const std::string s = lower(text);
    const int side = s == "both" ? 0 : s == "left" ? 1 : s == "right" ? 2 : -1;
    if (side < 0) return std::unexpected(usage("unknown JC2 side: " + s + " (use left|right|both)"));
    return Jc2TextCommand{{static_cast<std::uint8_t>(side)}, "activate", code(Sub::ACTIVATE), text};
  }
  if (w == "deactivate") return simple(Sub::DEACTIVATE);
  if (w == "status" || w == "detail") return simple(Sub::QUERY_DETAIL);
  if (w == "family") return simple(Sub::QUERY_DEVICE_FAMILY);
  if (w == "stop-scan") return simple(Sub::STOP_SCAN);
  if (w == "resume-scan") return simple(Sub::RESUME_SCAN);
  if (w == "disconnect") {
    const std::string text = side_text(args).value_or("");
    auto side = side_code(text, false);
    if (!side) return std::unexpected(side.error());
    return Jc2TextCommand{{*side}, "disconnect", code(Sub::DISCONNECT), text};
  }
  if (w == "passthrough") {
    bool on = true;
    if (!args.empty()) {
      const std::string v = lower(args[0]);
      auto s = switch_word(v, false);
      if (!s) return std::unexpected(usage("invalid passthrough value: " + v));
      on = *s;
    }
    return Jc2TextCommand{
        {static_cast<std::uint8_t>(on ? 1 : 0)}, "passthrough", code(Sub::SET_PASSTHROUGH), on ? "on" : "off"};
  }
  if (w == "imu") {
    if (args.empty()) return std::unexpected(usage("usage: jc2 imu <on|off>"));
    const std::string v = lower(args[0]);
    auto on = switch_word(v, true);
    if (!on) return std::unexpected(usage("invalid IMU value: " + v));
    std::uint8_t side = 255;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string a = lower(args[i]);
      if (a == "left" || a == "--left")
        side = 0;
      else if (a == "right" || a == "--right")
        side = 1;
      else if (a == "both" || a == "--both")
        side = 255;
      else if (a.starts_with("--side=")) {
        auto c = side_code(a.substr(7), false);
        if (!c) return std::unexpected(c.error());
        side = *c;
      } else {
        return std::unexpected(usage("unknown JC2 IMU argument: " + a));
      }
    }
    return Jc2TextCommand{{static_cast<std::uint8_t>(*on ? 1 : 0), side},
                          "imu",
                          code(Sub::SET_IMU_ENABLE),
                          std::string(*on ? "on" : "off") + " " + std::string(side_label(side))};
  }
  if (w == "rumble") {
    std::uint8_t effect = 3;
    std::uint8_t side = 255;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string a = lower(args[i]);
      if (a == "short" || a == "long" || a == "stop") {
        effect = *rumble_effect(a);
      } else if (a == "left" || a == "right" || a == "both") {
        side = *side_code(a, true);
      } else if (a == "--effect" || a == "--side") {
        if (i + 1 >= args.size()) return std::unexpected(usage("missing value after " + a));
        ++i;
        if (a == "--effect") {
          auto e = rumble_effect(args[i]);
          if (!e) return std::unexpected(e.error());
          effect = *e;
        } else {
          auto s = side_code(args[i], true);
          if (!s) return std::unexpected(s.error());
          side = *s;
        }
      } else if (a.starts_with("--effect=")) {
        auto e = rumble_effect(args[i].substr(9));
        if (!e) return std::unexpected(e.error());
        effect = *e;
      } else if (a.starts_with("--side=")) {
        auto s = side_code(args[i].substr(7), true);
        if (!s) return std::unexpected(s.error());
        side = *s;
      } else {
        return std::unexpected(usage("unknown JC2 rumble argument: " + a));
      }
    }
    return Jc2TextCommand{
        {effect, side}, "rumble", code(Sub::RUMBLE), std::string(effect_label(effect)) + " " + std::string(side_label(side))};
  }
  return std::unexpected(usage(std::string(usage_text)));
}

asio::awaitable<std::expected<adapter::Reply, RpcError>> adapter_request(const PeripheralHandle& handle,
                                                                         adapter::Request request,
                                                                         std::chrono::milliseconds timeout,
                                                                         const adapter::FailureTexts& texts) {
  device_ondrel::ble_host::PeripheralExchange exchange(handle);
  auto reply = co_await exchange.request(request, timeout);
  if (!reply) co_return std::unexpected(RpcError::failed(adapter::text_of(reply.error(), request, timeout, texts)));
  co_return std::move(*reply);
}

asio::awaitable<std::expected<adapter::Reply, RpcError>> jc2_request(const PeripheralHandle& handle,
                                                                     std::uint8_t sub_cmd, core::Bytes params,
                                                                     std::chrono::milliseconds timeout) {
  adapter::Request request{.channel = adapter::Channel::jc2, .code = sub_cmd};
  request.params = std::move(params);
  co_return co_await adapter_request(handle, std::move(request), timeout, transfer::jc2_texts);
}

asio::awaitable<Result> handle_jc2(std::shared_ptr<state::DaemonState> st, json params) {
  auto command = read_word_command(params, default_timeout_ms);
  if (!command) co_return std::unexpected(command.error());
  const std::string word = std::move(command->sub);
  const std::vector<std::string> args = std::move(command->args);
  const auto timeout = command->timeout;
  if (word == "read-mapping") co_return co_await read_mapping(st, timeout);
  if (word == "enable" || word == "disable" || word == "imu-priority")
    co_return co_await table_shortcut(st, word, args, timeout);
  if (word == "mapping") co_return co_await handle_jc2_mapping(st, args, timeout);
  if (word == "button") {
    std::string mode = "kbm";
    if (params.is_object()) {
      if (auto it = params.find("current_mode"); it != params.end() && it->is_string()) mode = it->get<std::string>();
    }
    co_return co_await handle_button_shortcut(st, args, mode, timeout);
  }
  if (word == "write-mapping" || word == "set-mapping")
    co_return co_await handle_legacy_mapping_write(st, word, args, timeout);
  co_return co_await one_request(st, word, args, timeout);
}

}  // namespace zv::ble_daemon::methods
