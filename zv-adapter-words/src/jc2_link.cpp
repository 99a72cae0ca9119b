#include <zv/adapter_words/jc2_link.hpp>

#include <fmt/format.h>

#include <zv/adapter_words/options.hpp>
#include <zv/core/text.hpp>

namespace zv::adapter_words {
namespace {

using Sub = protocol::jc2::Jc2SubCommand;

std::string lower(std::string_view w) { return core::to_ascii_lowercase(w); }

// The words lowercased: the IMU output's and the rumble's options and words match in any case.
std::vector<std::string> lowered(Words words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(lower(w));
  return out;
}

device_ondrel::client::Request jc2_request(Sub sub, std::vector<std::uint8_t> params = {}) {
  return {.channel = device_ondrel::client::Channel::jc2, .code = std::to_underlying(sub), .params = std::move(params)};
}

// The side text of `activate` and `disconnect`: the word after `--side` (none: `fallback`), the
// rest of `--side=…`, else the first word; `fallback` without words. The option is matched as
// typed, so `--SIDE` is a side text.
std::string side_text(Words words, std::string_view fallback) {
  if (words.empty()) return std::string(fallback);
  const std::string& w = words.front();
  if (w == "--side") return words.size() > 1 ? words[1] : std::string(fallback);
  if (w.starts_with("--side=")) return w.substr(7);
  return w;
}

// A side that may be left empty: empty is both.
WordResult<std::uint8_t> side_or_both(std::string_view text) {
  if (text.empty()) return side_both;
  return parse_jc2_side(text);
}

}  // namespace

device_ondrel::client::Request LinkSwitch::request() const {
  if (on) {
    std::vector<std::uint8_t> params;
    if (side != side_both || both_param) params.push_back(activate_side_param(side));
    return jc2_request(Sub::ACTIVATE, std::move(params));
  }
  if (side == side_both) return jc2_request(Sub::DEACTIVATE);
  return jc2_request(Sub::DISCONNECT, {side});
}

WordResult<LinkSwitch> read_link_switch(std::string_view side_word, Words words, Dialect d) {
  const std::string action = words.empty() ? std::string() : lower(words.front());
  auto side = parse_jc2_side(side_word);
  if (!side || (action != "on" && action != "off"))
    return std::unexpected(fmt::format("usage: jc2 {} <on|off>", side_word));
  // The session's `both on` asks for no particular side; the daemon's names both.
  return LinkSwitch{.side = *side, .on = action == "on", .both_param = d == Dialect::daemon};
}

device_ondrel::client::Request Activate::request() const { return jc2_request(Sub::ACTIVATE, {activate_side_param(side)}); }

WordResult<Activate> read_activate(Words words, Dialect d) {
  Activate a{.side_text = side_text(words, "both")};
  // The session reads an empty side (`--side=`) as both; the daemon refuses it.
  if (a.side_text.empty() && d == Dialect::session) return a;
  auto side = parse_jc2_side(a.side_text);
  if (!side) return std::unexpected(side.error());
  a.side = *side;
  return a;
}

device_ondrel::client::Request Disconnect::request() const { return jc2_request(Sub::DISCONNECT, {side}); }

WordResult<Disconnect> read_disconnect(Words words, Dialect d) {
  Disconnect r{.side_text = side_text(words, "")};
  if (d == Dialect::session) {
    // The session disconnects one side, named exactly; anything else is its usage slip.
    if (r.side_text == "left") return r;
    if (r.side_text == "right") {
      r.side = side_right;
      return r;
    }
    return std::unexpected(std::string("usage: jc2 disconnect [--side] <left|right>"));
  }
  auto side = parse_jc2_side(r.side_text);
  if (!side) return std::unexpected(side.error());
  r.side = *side;
  return r;
}

device_ondrel::client::Request Passthrough::request() const {
  return jc2_request(Sub::SET_PASSTHROUGH, {static_cast<std::uint8_t>(on ? 1 : 0)});
}

WordResult<Passthrough> read_passthrough(Words words, Dialect d) {
  if (words.empty()) return Passthrough{};
  // The session matches its word as typed (`ON` is a slip); the daemon lowercases it first.
  const std::string w = d == Dialect::session ? words.front() : lower(words.front());
  if (auto on = link_switch(w, false)) return Passthrough{.on = *on};
  if (d == Dialect::session) return std::unexpected(std::string("usage: jc2 passthrough <on|off>"));
  return std::unexpected("invalid passthrough value: " + w);
}

device_ondrel::client::Request ImuOutput::request() const {
  return jc2_request(Sub::SET_IMU_ENABLE, {static_cast<std::uint8_t>(on ? 1 : 0), side});
}

WordResult<ImuOutput> read_imu_output(Words words, Dialect d) {
  const bool session = d == Dialect::session;
  if (words.empty())
    return std::unexpected(std::string(session ? "missing JC2 IMU action" : "usage: jc2 imu <on|off>"));
  const std::string action = lower(words.front());
  auto on = link_switch(action, true);
  if (!on)
    return std::unexpected(session ? fmt::format("unknown JC2 IMU action: {} (use on|off)", action)
                                   : "invalid IMU value: " + action);
  ImuOutput r{.on = *on};
  // The session's refusal of a side value names the IMU; the daemon's is the plain side word's.
  auto imu_side = [&](std::string_view text) -> WordResult<std::uint8_t> {
    auto s = parse_jc2_side(text);
    if (!s && session)
      return std::unexpected(fmt::format("unknown JC2 IMU side: {} (use left|right|both)", lower(text)));
    return s;
  };
  const auto set_side = [&r](WordResult<std::uint8_t> side) -> WordResult<void> {
    if (!side) return std::unexpected(std::move(side.error()));
    r.side = *side;
    return {};
  };
  // The daemon takes the side option only in the one-word form; the session's last `--side`
  // is both sides.
  ValueOption side_option{.option = "--side",
                          .take = [&](std::string_view v) { return set_side(imu_side(v)); },
                          .separate = session};
  if (session) side_option.at_end = [&] { return set_side(side_both); };
  const auto other = [&](std::string_view w) -> WordResult<void> {
    if (w == "left" || w == "--left") return set_side(side_left);
    if (w == "right" || w == "--right") return set_side(side_right);
    if (w == "both" || w == "--both") return set_side(side_both);
    return std::unexpected(fmt::format("unknown JC2 IMU argument: {}", w));
  };
  if (auto walked = walk_options(lowered(words.subspan(1)), {}, {&side_option, 1}, other); !walked)
    return std::unexpected(std::move(walked.error()));
  return r;
}

device_ondrel::client::Request Rumble::request() const { return jc2_request(Sub::RUMBLE, {effect, side}); }

WordResult<Rumble> read_rumble(Words words, Dialect d) {
  const bool session = d == Dialect::session;
  Rumble r;
  const auto set = [](std::uint8_t& field, WordResult<std::uint8_t> value) -> WordResult<void> {
    if (!value) return std::unexpected(std::move(value.error()));
    field = *value;
    return {};
  };
  const auto effect = [&](std::string_view v) { return set(r.effect, parse_rumble_effect(v)); };
  const auto side = [&](std::string_view v) { return set(r.side, side_or_both(v)); };
  ValueOption values[] = {{.option = "--effect", .take = effect}, {.option = "--side", .take = side}};
  // Without its value the daemon refuses the option; the session reads an empty effect
  // (refused) and an absent side as both.
  if (session) {
    values[0].at_end = [&] { return effect(""); };
    values[1].at_end = [&] { return side(""); };
  }
  const auto other = [&](std::string_view w) -> WordResult<void> {
    if (w == "short" || w == "long" || w == "stop") return effect(w);
    if (w == "left" || w == "right" || w == "both") return set(r.side, parse_jc2_side(w));
    return std::unexpected(fmt::format("unknown JC2 rumble argument: {}", w));
  };
  if (auto walked = walk_options(lowered(words), {}, values, other); !walked)
    return std::unexpected(std::move(walked.error()));
  return r;
}

}  // namespace zv::adapter_words
