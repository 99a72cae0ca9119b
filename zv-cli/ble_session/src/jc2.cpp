// The session's `jc2` group: links, status, passthrough, IMU output, rumble, the IMU settings
// and the hand-over to the monitor and the mapping commands. Adapter refusals and argument
// errors are failures of the line; usage slips and unknown words are warnings.
#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/device_common/reports.hpp>
#include <zv/cli/device_common/session_args.hpp>
#include <zv/cli/device_common/shared.hpp>
#include <zv/core/text.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>

#include "jc2_commands.hpp"
#include "jc2_exchange.hpp"
#include "local_commands.hpp"
#include "session_words.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace pj = zv::protocol::jc2;
using std::chrono::milliseconds;

constexpr std::string_view jc2_usage =
    "usage: jc2 <left|right|both on|off|activate [side]|deactivate|status|detail|family|monitor "
    "[--print|--json]|stop-scan|resume-scan|disconnect <side>|mapping "
    "[print|get|set|bind|vector|import|export|diff|validate|reset|preset]|button <source> "
    "<target>|enable|disable|imu-priority|imu-channel <get|set>|imu-aim <get|set|off>|imu-mouse "
    "<get|set|off>|passthrough <on|off>|imu <on|off> [--left|--right|--both]|rumble [short|long|stop] [--side "
    "left|right|both]|read-mapping|write-mapping <path>|set-mapping --field k=v>";

// side_argument: the next word, the one after `--side`, or the text after `--side=`.
std::string side_argument(WordCursor& words, std::string_view fallback) {
  auto w = words.next();
  if (!w) return std::string(fallback);
  if (*w == "--side") return std::string(words.next().value_or(fallback));
  if (w->starts_with("--side=")) return std::string(w->substr(7));
  return std::string(*w);
}

LineResult<std::pair<bool, std::uint8_t>> parse_imu_args(std::optional<std::string_view> action, Words rest) {
  if (!action) return fail("missing JC2 IMU action");
  const std::string a = core::to_ascii_lowercase(*action);
  bool on;
  if (a == "1" || a == "on" || a == "yes" || a == "true" || a == "enable")
    on = true;
  else if (a == "0" || a == "off" || a == "no" || a == "false" || a == "disable")
    on = false;
  else
    return fail(fmt::format("unknown JC2 IMU action: {} (use on|off)", *action));
  std::uint8_t side = 0xff;
  auto side_of = [](const std::string& v) -> LineResult<std::uint8_t> {
    if (v == "left") return 0;
    if (v == "right") return 1;
    if (v == "both") return 0xff;
    return fail(fmt::format("unknown JC2 IMU side: {} (use left|right|both)", v));
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string w = core::to_ascii_lowercase(rest[i]);
    if (w == "left" || w == "--left")
      side = 0;
    else if (w == "right" || w == "--right")
      side = 1;
    else if (w == "both" || w == "--both")
      side = 0xff;
    else if (w == "--side") {
      if (i + 1 < rest.size()) {
        auto v = side_of(core::to_ascii_lowercase(rest[++i]));
        if (!v) return std::unexpected(v.error());
        side = *v;
      } else {
        side = 0xff;
      }
    } else if (w.starts_with("--side=")) {
      auto v = side_of(w.substr(7));
      if (!v) return std::unexpected(v.error());
      side = *v;
    } else {
      return fail(fmt::format("unknown JC2 IMU argument: {}", rest[i]));
    }
  }
  return std::pair{on, side};
}

LineResult<std::pair<std::uint8_t, std::uint8_t>> parse_rumble_args(Words rest) {
  std::uint8_t effect = 3, side = 0xff;
  auto effect_of = [](const std::string& v) -> LineResult<std::uint8_t> {
    if (v == "short") return 3;
    if (v == "long") return 1;
    if (v == "stop") return 0;
    return fail(fmt::format("unknown JC2 rumble effect: {} (use short|long|stop)", v));
  };
  auto side_of = [](const std::string& v) -> LineResult<std::uint8_t> {
    if (v == "left") return 0;
    if (v == "right") return 1;
    if (v == "both" || v.empty()) return 0xff;
    return fail(fmt::format("unknown JC2 side: {} (use left|right|both)", v));
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string w = core::to_ascii_lowercase(rest[i]);
    LineResult<std::uint8_t> v = 0;
    if (w == "short" || w == "long" || w == "stop") {
      effect = *effect_of(w);
      continue;
    }
    if (w == "left" || w == "right" || w == "both") {
      side = *side_of(w);
      continue;
    }
    if (w == "--effect") {
      v = effect_of(i + 1 < rest.size() ? core::to_ascii_lowercase(rest[++i]) : "");
      if (!v) return std::unexpected(v.error());
      effect = *v;
    } else if (w.starts_with("--effect=")) {
      v = effect_of(w.substr(9));
      if (!v) return std::unexpected(v.error());
      effect = *v;
    } else if (w == "--side") {
      v = side_of(i + 1 < rest.size() ? core::to_ascii_lowercase(rest[++i]) : "both");
      if (!v) return std::unexpected(v.error());
      side = *v;
    } else if (w.starts_with("--side=")) {
      v = side_of(w.substr(7));
      if (!v) return std::unexpected(v.error());
      side = *v;
    } else {
      return fail(fmt::format("unknown JC2 rumble argument: {}", rest[i]));
    }
  }
  return std::pair{effect, side};
}

std::string_view side_name(std::uint8_t side) { return side == 0 ? "left" : side == 1 ? "right" : "both"; }

}  // namespace

asio::awaitable<LineResult<Jc2Reply>> jc2_call(LocalSession& s, pj::Jc2SubCommand sub, core::Bytes params,
                                               std::chrono::milliseconds timeout, bool wait_subscription) {
  const auto code = static_cast<std::uint8_t>(sub);
  ExchangeResult<Jc2Reply> r = std::unexpected(std::string());
  if (wait_subscription)
    r = co_await jc2_request(s.peripheral, code, params, timeout, s.bounds.subscribe);
  else
    r = co_await jc2_request_no_wait(s.peripheral, code, params, timeout);
  if (!r) co_return fail(std::move(r.error()));
  co_return std::move(*r);
}

std::chrono::milliseconds jc2_timeout(const LocalSession& s, std::chrono::milliseconds nominal) {
  return std::min(nominal, s.bounds.transfer == milliseconds(3000) ? nominal : s.bounds.transfer);
}

asio::awaitable<Done> run_jc2_command(std::string_view sub, WordCursor& words, LocalSession& s) {
  const auto t3 = jc2_timeout(s, milliseconds(3000));
  const auto t5 = jc2_timeout(s, milliseconds(5000));
  if (sub.empty()) co_return warned(jc2_usage);
  if (sub == "left" || sub == "right" || sub == "both") {
    const std::string action = core::to_ascii_lowercase(words.next().value_or(""));
    if (action != "on" && action != "off") co_return warned(fmt::format("usage: jc2 {} <on|off>", sub));
    pj::Jc2SubCommand code;
    core::Bytes params;
    if (sub == "both") {
      code = action == "on" ? pj::Jc2SubCommand::ACTIVATE : pj::Jc2SubCommand::DEACTIVATE;
    } else if (action == "on") {
      code = pj::Jc2SubCommand::ACTIVATE;
      params = {static_cast<std::uint8_t>(sub == "left" ? 1 : 2)};
    } else {
      code = pj::Jc2SubCommand::DISCONNECT;
      params = {static_cast<std::uint8_t>(sub == "left" ? 0 : 1)};
    }
    const auto bound = code == pj::Jc2SubCommand::DISCONNECT ? t3 : t5;
    auto r = co_await jc2_call(s, code, std::move(params), bound, false);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0) co_return fail(fmt::format("JC2 {} {} failed, status=0x{:02x}", sub, action, r->status));
    output::info(fmt::format("JC2 {} {}", sub, action));
    co_return Done{};
  }
  if (sub == "activate") {
    const std::string side = side_argument(words, "both");
    const std::string lower = core::to_ascii_lowercase(side);
    std::uint8_t param;
    if (lower == "both" || lower.empty())
      param = 0;
    else if (lower == "left")
      param = 1;
    else if (lower == "right")
      param = 2;
    else
      co_return fail(fmt::format("unknown JC2 side: {} (use left|right|both)", side));
    core::Bytes params{param};
    auto r = co_await jc2_call(s, pj::Jc2SubCommand::ACTIVATE, std::move(params), t5, true);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0) co_return fail(fmt::format("JC2 activate failed, status=0x{:02x}", r->status));
    const std::uint8_t st = r->payload.empty() ? 0 : r->payload[0];
    if (!r->payload.empty() && (st == 2 || st == 3 || st == 4 || st == 7))
      output::info(fmt::format("JC2 already active ({})", pj::state_display_name(st)));
    else
      output::info(fmt::format("JC2 activated ({}) — scanning for JoyCon2 devices", side));
    co_return Done{};
  }
  struct Simple {
    std::string_view word;
    pj::Jc2SubCommand code;
    bool five;
    std::string_view ok;
    std::string_view failed;
  };
  static constexpr Simple simple[] = {
      {"deactivate", pj::Jc2SubCommand::DEACTIVATE, true, "JC2 deactivated", "JC2 deactivate failed"},
      {"stop-scan", pj::Jc2SubCommand::STOP_SCAN, false, "JC2 scan stopped", "stop-scan failed"},
      {"resume-scan", pj::Jc2SubCommand::RESUME_SCAN, false, "JC2 scan resumed", "resume-scan failed"},
  };
  for (const auto& c : simple) {
    if (sub != c.word) continue;
    auto r = co_await jc2_call(s, c.code, {}, c.five ? t5 : t3, true);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0) co_return fail(fmt::format("{}, status=0x{:02x}", c.failed, r->status));
    output::info(c.ok);
    co_return Done{};
  }
  if (sub == "disconnect") {
    const std::string side = side_argument(words, "");
    if (side != "left" && side != "right") co_return warned("usage: jc2 disconnect [--side] <left|right>");
    core::Bytes params{static_cast<std::uint8_t>(side == "left" ? 0 : 1)};
    auto r = co_await jc2_call(s, pj::Jc2SubCommand::DISCONNECT, std::move(params), t3, true);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0) co_return fail(fmt::format("disconnect failed, status=0x{:02x}", r->status));
    output::info(fmt::format("JC2 {} disconnected", side));
    co_return Done{};
  }
  if (sub == "status" || sub == "detail") {
    const bool detail = sub == "detail";
    auto r = co_await jc2_call(s, pj::Jc2SubCommand::QUERY_DETAIL, {}, t3, true);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0)
      co_return fail(fmt::format("JC2 {} query failed, status=0x{:02x}", detail ? "detail" : "status", r->status));
    auto st = pj::parse_status_payload(r->payload);
    if (!st) {
      output::warn(fmt::format("JC2 {} decode failed: {}; raw={}", detail ? "detail" : "status", st.error().message(),
                               raw_list(r->payload)));
      co_return Done{};
    }
    if (detail)
      output::info(format_jc2_status(*st));
    else
      output::info(printers::jc2_state_summary(*st));
    co_return Done{};
  }
  if (sub == "family") {
    auto r = co_await jc2_call(s, pj::Jc2SubCommand::QUERY_DEVICE_FAMILY, {}, t3, true);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0) co_return fail(fmt::format("JC2 family query failed, status=0x{:02x}", r->status));
    if (auto f = pj::Jc2Families::parse(r->payload))
      output::info(format_jc2_family(f->to_bytes()));
    else
      output::warn(fmt::format("JC2 family decode failed: {}; raw={}", f.error().message(), raw_list(r->payload)));
    co_return Done{};
  }
  if (sub == "passthrough") {
    std::uint8_t value = 1;
    if (auto w = words.next()) {
      if (*w == "1" || *w == "on" || *w == "yes" || *w == "true")
        value = 1;
      else if (*w == "0" || *w == "off" || *w == "no" || *w == "false")
        value = 0;
      else
        co_return warned("usage: jc2 passthrough <on|off>");
    }
    core::Bytes params{value};
    auto r = co_await jc2_call(s, pj::Jc2SubCommand::SET_PASSTHROUGH, std::move(params), t3, true);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0) co_return fail(fmt::format("passthrough failed, status=0x{:02x}", r->status));
    output::info(value ? "JC2 passthrough enabled" : "JC2 passthrough disabled");
    co_return Done{};
  }
  if (sub == "imu") {
    const auto action = words.next();
    auto args = parse_imu_args(action, words.rest());
    if (!args) co_return warned_with_usage(args.error().message, "usage: jc2 imu <on|off> [--left|--right|--both]");
    const auto [on, side] = *args;
    core::Bytes params{static_cast<std::uint8_t>(on ? 1 : 0), side};
    auto r = co_await jc2_call(s, pj::Jc2SubCommand::SET_IMU_ENABLE, std::move(params), t3, true);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0) co_return fail(fmt::format("IMU command failed, status=0x{:02x}", r->status));
    output::info(fmt::format("JC2 IMU {} ({})", on ? "enabled" : "disabled", side_name(side)));
    if (!on) output::warn("JoyCon2 may ignore IMU-off; verify in `jc2 monitor`.");
    co_return Done{};
  }
  if (sub == "rumble") {
    auto args = parse_rumble_args(words.rest());
    if (!args)
      co_return warned_with_usage(args.error().message, "usage: jc2 rumble [short|long|stop] [--side left|right|both]");
    const auto [effect, side] = *args;
    core::Bytes params{effect, side};
    auto r = co_await jc2_call(s, pj::Jc2SubCommand::RUMBLE, std::move(params), t3, true);
    if (!r) co_return std::unexpected(r.error());
    if (r->status != 0) co_return fail(fmt::format("rumble command failed, status=0x{:02x}", r->status));
    const std::string_view effect_name = effect == 0   ? "stop"
                                         : effect == 1 ? "long"
                                         : effect == 3 ? "short"
                                                       : "unknown";
    output::info(fmt::format("JC2 rumble {} ({})", effect_name, side_name(side)));
    co_return Done{};
  }
  if (sub == "imu-aim" || sub == "imuaim" || sub == "gyro-aim") co_return co_await run_imu_aim(words, s);
  if (sub == "imu-mouse" || sub == "imumouse" || sub == "gyro-mouse") co_return co_await run_imu_mouse(words, s);
  if (sub == "imu-channel") co_return co_await run_imu_channel(words, s);
  if (sub == "monitor" || sub == "show") co_return co_await run_monitor(words, s);
  if (sub == "imu-priority") co_return co_await run_imu_priority(words, s);
  if (sub == "enable" || sub == "disable") co_return co_await set_source_switch(sub == "enable", words, s);
  if (sub == "button") co_return co_await run_button(words, s);
  if (sub == "mapping") co_return co_await run_mapping_command(words, s);
  if (sub == "read-mapping" || sub == "write-mapping" || sub == "set-mapping")
    co_return co_await run_legacy_mapping(sub, words, s);
  co_return warned(fmt::format("unknown jc2 subcommand: {}", sub));
}

}  // namespace zv::cli::commands::ble::session
