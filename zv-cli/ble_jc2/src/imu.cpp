// `ble jc2 imu-channel`, `imu-aim` and `imu-mouse`: query the record, change what the options
// name, send it whole, and show the record the adapter echoes.
#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/reports.hpp>
#include <zv/cli/ble_jc2/run.hpp>
#include <zv/cli/ble_jc2/transfer.hpp>
#include <zv/cli/ble_jc2/words.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace pj = zv::protocol::jc2;
namespace out = zv::cli::output;
using Sub = pj::Jc2SubCommand;

namespace {


// Sends a SET record and decodes the echo the adapter answers with.
template <class Record>
asio::awaitable<std::expected<Record, std::string>> send_set(const PeripheralSite& site, const Jc2CommonArgs& common,
                                                             Sub sub, std::span<const std::uint8_t> bytes,
                                                             pj::Jc2Result<Record> (*decode)(std::span<const std::uint8_t>),
                                                             std::string_view what, bool json) {
  auto ack = co_await request_ok(site, common, static_cast<std::uint8_t>(sub), bytes, json);
  if (!ack) co_return std::unexpected(ack.error());
  auto echo = decode(ack->payload);
  if (!echo) co_return std::unexpected(fmt::format("decode IMU {} config: {}", what, echo.error().message()));
  co_return *echo;
}

std::expected<void, std::string> word_into(std::uint8_t& field, const std::optional<std::string>& word,
                                           WordResult<std::uint8_t> (*parse)(std::string_view)) {
  if (!word) return {};
  auto v = parse(*word);
  if (!v) return std::unexpected(v.error());
  field = *v;
  return {};
}

std::expected<void, std::string> source_into(std::uint8_t& side, std::uint8_t& type, std::uint8_t& id,
                                             const std::optional<std::string>& word) {
  if (!word) return {};
  auto s = pj::parse_single_side_source(*word);
  if (!s) return std::unexpected(s.error());
  side = s->source_side;
  type = s->source_type;
  id = s->source_id;
  return {};
}

// Applies the `imu-aim set` options to the queried record, in their order.
std::expected<void, std::string> apply_aim_options(pj::ImuAimConfig& r, const Jc2ImuAimSetArgs& a) {
  r.enabled = 1;
  if (auto e = word_into(r.target_device, a.target, &parse_imu_aim_target); !e) return e;
  if (auto e = source_into(r.source_side, r.source_type, r.source_id, a.source); !e) return e;
  if (auto e = word_into(r.activation_mode, a.mode, &parse_imu_aim_mode); !e) return e;
  if (auto e = word_into(r.imu_side, a.imu_side, &parse_imu_aim_side); !e) return e;
  for (auto [level, x, y] : {std::tuple{a.sensitivity, true, true}, std::tuple{a.sensitivity_x, true, false},
                             std::tuple{a.sensitivity_y, false, true}}) {
    if (!level) continue;
    auto scale = imu_aim_scale_of_level(*level);
    if (!scale) return std::unexpected(scale.error());
    if (x) r.scale_x = *scale;
    if (y) r.scale_y = *scale;
  }
  if (a.scale_x) r.scale_x = *a.scale_x;
  if (a.scale_y) r.scale_y = *a.scale_y;
  if (a.deadzone) {
    if (*a.deadzone > 90) return std::unexpected(std::string("deadzone must be in the range 0..90"));
    r.deadzone_pct = *a.deadzone;
  }
  if (a.anti_deadzone) {
    auto set = pj::set_anti_deadzone(r, *a.anti_deadzone);
    if (!set) return std::unexpected(setter_message(set.error()));
  }
  // Each invert flag keeps the queried value unless its option says otherwise.
  std::uint8_t flags = r.flags;
  for (auto [word, label, bit] : {std::tuple{&a.invert_x, "invert-x", std::uint8_t{1}},
                                  std::tuple{&a.invert_y, "invert-y", std::uint8_t{2}}}) {
    if (!*word) continue;
    auto on = parse_switch(label, **word);
    if (!on) return std::unexpected(on.error());
    flags = static_cast<std::uint8_t>(*on ? (flags | bit) : (flags & ~bit));
  }
  r.flags = flags;
  return {};
}

std::expected<void, std::string> apply_mouse_options(pj::ImuMouseConfig& r, const Jc2ImuMouseSetArgs& a) {
  r.enabled = 1;
  if (auto e = source_into(r.source_side, r.source_type, r.source_id, a.source); !e) return e;
  if (auto e = word_into(r.activation_mode, a.mode, &parse_imu_aim_mode); !e) return e;
  if (auto e = word_into(r.imu_side, a.imu_side, &parse_imu_aim_side); !e) return e;
  if (a.sensitivity) {
    auto level = parse_imu_mouse_sensitivity(*a.sensitivity);
    if (!level) return std::unexpected(level.error());
    auto set = pj::set_imu_mouse_sensitivity_override(r, *level);
    if (!set) return std::unexpected(setter_message(set.error()));
  }
  for (auto [word, label, bit] : {std::tuple{&a.invert_x, "invert-x", std::uint8_t{1}},
                                  std::tuple{&a.invert_y, "invert-y", std::uint8_t{2}}}) {
    if (!*word) continue;
    auto on = parse_switch(label, **word);
    if (!on) return std::unexpected(on.error());
    r.flags = static_cast<std::uint8_t>(*on ? (r.flags | bit) : (r.flags & ~bit));
  }
  return {};
}

asio::awaitable<CmdOutcome> channel_set(const PeripheralSite& site, const Jc2ImuChannelSetArgs& a, bool json) {
  const auto common = common_of(a);
  auto r = co_await query_imu_gesture_config(site, common, json);
  if (!r) co_return std::unexpected(r.error());
  if (auto e = word_into(r->channel, a.channel, &parse_imu_gesture_channel); !e) co_return e;
  if (a.legacy_punch_sensitivity) {
    if (*a.legacy_punch_sensitivity > 10)
      co_return std::unexpected(fmt::format("legacy punch sensitivity must be in the range 0..{}", 10));
    r->legacy_punch_sensitivity = *a.legacy_punch_sensitivity;
  }
  if (a.stab_sensitivity) {
    if (*a.stab_sensitivity > 10) co_return std::unexpected(fmt::format("stab sensitivity must be in the range 0..{}", 10));
    r->stab_sensitivity = *a.stab_sensitivity;
  }
  const auto bytes = r->to_bytes();
  auto echo = co_await send_set<pj::ImuGestureConfig>(site, common, Sub::SET_IMU_GESTURE_CONFIG, bytes,
                                                      &pj::parse_imu_gesture_config, "gesture", json);
  if (!echo) co_return std::unexpected(echo.error());
  if (a.readback || json) print_imu_gesture_settings(json, *echo);
  else out::success(fmt::format("JC2 IMU channel set to {} ({})", echo->channel, imu_channel_name(echo->channel)));
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> aim_set(const PeripheralSite& site, const std::optional<Jc2ImuAimSetArgs>& a,
                                    const Jc2CommonArgs& common, bool json) {
  auto r = co_await query_imu_aim_config(site, common, json);
  if (!r) co_return std::unexpected(r.error());
  if (a) {
    if (auto e = apply_aim_options(*r, *a); !e) co_return e;
  } else {
    r->enabled = 0;
  }
  const auto bytes = r->to_wire_bytes();
  auto echo = co_await send_set<pj::ImuAimConfig>(site, common, Sub::SET_IMU_AIM_CONFIG, bytes,
                                                  &pj::parse_imu_aim_config, "aim", json);
  if (!echo) co_return std::unexpected(echo.error());
  if (json || (a && a->readback)) print_imu_aim_settings(json, *echo);
  else if (!a) out::success("JC2 IMU aim disabled.");
  else
    out::success(fmt::format("JC2 IMU aim enabled: target={} mode={} imu={}", imu_aim_target_name(echo->target_device),
                             imu_mode_name(echo->activation_mode), imu_side_name(echo->imu_side)));
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> mouse_set(const PeripheralSite& site, const std::optional<Jc2ImuMouseSetArgs>& a,
                                      const Jc2CommonArgs& common, bool json) {
  auto r = co_await query_imu_mouse_config(site, common, json);
  if (!r) co_return std::unexpected(r.error());
  if (a) {
    if (auto e = apply_mouse_options(*r, *a); !e) co_return e;
  } else {
    r->enabled = 0;
  }
  const auto bytes = r->to_wire_bytes();
  if (!a && !json) {
    // Switching off shows no record in text mode, so the echo is not decoded.
    auto ack = co_await request_ok(site, common, static_cast<std::uint8_t>(Sub::SET_IMU_MOUSE_CONFIG), bytes, json);
    if (!ack) co_return std::unexpected(ack.error());
    out::success("JC2 IMU mouse disabled.");
    co_return CmdOutcome{};
  }
  auto echo = co_await send_set<pj::ImuMouseConfig>(site, common, Sub::SET_IMU_MOUSE_CONFIG, bytes,
                                                    &pj::parse_imu_mouse_config, "mouse", json);
  if (!echo) co_return std::unexpected(echo.error());
  if (json || (a && a->readback)) print_imu_mouse_settings(json, *echo);
  else
    out::success(fmt::format("JC2 IMU mouse enabled: mode={} imu={} sensitivity={}", imu_mode_name(echo->activation_mode),
                             imu_side_name(echo->imu_side), pj::format_imu_mouse_sensitivity(*echo)));
  co_return CmdOutcome{};
}

}  // namespace

asio::awaitable<CmdOutcome> run_imu_channel(const PeripheralSite& site, const Jc2ImuChannelCommand& command,
                                            bool json) {
  if (auto* set = std::get_if<Jc2ImuChannelSetArgs>(&command)) co_return co_await channel_set(site, *set, json);
  auto r = co_await query_imu_gesture_config(site, std::get<ImuGet>(command).args, json);
  if (!r) co_return std::unexpected(r.error());
  print_imu_gesture_settings(json, *r);
  co_return CmdOutcome{};
}

namespace {
// get, set or off of a group whose set and off send the queried record back.
template <class SetArgs, class Command, class Record, class Print, class Set>
asio::awaitable<CmdOutcome> run_settings_group(const PeripheralSite& site, const Command& command, bool json,
                                               asio::awaitable<Jc2Result<Record>> (*query)(const PeripheralSite&,
                                                                                           const Jc2CommonArgs&, bool),
                                               Print print, Set set_or_off) {
  if (auto* get = std::get_if<ImuGet>(&command)) {
    auto r = co_await query(site, get->args, json);
    if (!r) co_return std::unexpected(r.error());
    print(json, *r);
    co_return CmdOutcome{};
  }
  std::optional<SetArgs> set;
  Jc2CommonArgs common = std::holds_alternative<ImuOff>(command) ? std::get<ImuOff>(command).args : Jc2CommonArgs{};
  if (auto* s = std::get_if<SetArgs>(&command)) {
    set = *s;
    common = common_of(*s);
  }
  co_return co_await set_or_off(site, set, common, json);
}
}  // namespace

asio::awaitable<CmdOutcome> run_imu_aim(const PeripheralSite& site, const Jc2ImuAimCommand& command, bool json) {
  return run_settings_group<Jc2ImuAimSetArgs>(
      site, command, json, &query_imu_aim_config,
      &print_imu_aim_settings, &aim_set);
}

asio::awaitable<CmdOutcome> run_imu_mouse(const PeripheralSite& site, const Jc2ImuMouseCommand& command, bool json) {
  return run_settings_group<Jc2ImuMouseSetArgs>(
      site, command, json, &query_imu_mouse_config,
      &print_imu_mouse_settings, &mouse_set);
}

}  // namespace zv::cli::commands::ble::jc2
