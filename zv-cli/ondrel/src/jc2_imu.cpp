// `ondrel jc2 imu`, `rumble`, `imu-channel`, `imu-aim` and `imu-mouse`: the controllers' IMU
// output and haptics, and the adapter's IMU settings records (query, edit, send whole, show the
// record the adapter answers with).
#include <zv/cli/ondrel/jc2.hpp>

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/cli/jc2/rows.hpp>
#include <zv/cli/jc2/words.hpp>
#include <zv/cli/printers/jc2_imu.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>

#include "limits.hpp"

namespace zv::cli::commands::ondrel::jc2 {

namespace out = zv::cli::app::output;
namespace uc = zv::device_ondrel::usb_control;
namespace op = zv::device_ondrel::operations;
namespace pj = zv::protocol::jc2;
namespace cj = zv::cli::commands::jc2;
using Json = nlohmann::json;
using device_ondrel::OndrelDeviceError;
using namespace std::chrono_literals;

namespace {

// 0 is left and 1 is right; any other value reads as "both", which covers the 0xFF that run_imu
// and parse_rumble_side use for the two sides together.
std::string_view side_name(std::uint8_t side) { return side == 0 ? "left" : side == 1 ? "right" : "both"; }

// A word refused before the adapter is touched.
int word_refused(const std::string& message, bool json) {
  // JSON mode puts the refusal in a result object, so a caller that parses the output still gets
  // JSON; the status is 1 in both modes.
  if (json)
    out::print_json_value(Json{{"message", message}, {"result", "error"}});
  else
    out::print_error(message);
  return 1;
}

// A failure with the command's own members added to the result object.
int failed_with(const OndrelDeviceError& e, bool json, Json members, std::string_view text) {
  // The members arrive by value, so they can be extended here. A failed rumble thus gives effect,
  // side, message and result in one object. The text prefix is for the error line alone and does
  // not reach the JSON.
  if (json) {
    members["message"] = e.message();
    members["result"] = "error";
    out::print_json_value(members);
  } else {
    out::print_error(fmt::format("{}{}", text, e.message()));
  }
  // The exit status comes from the device error and does not depend on the output mode.
  return device_failure_status(e);
}

// The result object of a failed query or update, or the red line.
int failed(const OndrelDeviceError& e, bool json, std::string_view text) {
  // With no members of its own, the JSON object holds just message and result.
  return failed_with(e, json, Json::object(), text);
}

// The red line of a failed read before an edit, in every mode.
int read_failed(const OndrelDeviceError& e, std::string_view text) {
  out::print_error(fmt::format("{}{}", text, e.message()));
  return device_failure_status(e);
}

// Runs after the adapter's record was read and before anything is sent, so a refused option leaves
// the adapter's settings as they were.
int edit_refused(const std::string& message) {
  out::print_error(message);
  return 1;
}

// The lambda is itself a coroutine and reads its captures from the closure object. `body`
// therefore has to outlive the call, which it does because it sits in this frame and is awaited
// here; returning the inner awaitable without awaiting it would leave the captures dangling.
asio::awaitable<int> channel_get(const Jc2DeviceArgs& a, app::Context& ctx) {
  const bool json = json_of(a.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto r = co_await op::imu_settings<pj::ImuGestureConfig>(exchange, control_limit);
    if (!r) co_return failed(r.error(), json, "JC2 IMU channel query failed: ");
    printers::print_usb_jc2_imu_gesture(json, *r);
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, a.device_id, body);
}

asio::awaitable<int> channel_set(const Jc2DeviceArgs& link, const cj::Jc2ImuChannelSetArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    // The record is sent whole, so it is read first: the options are laid over the adapter's
    // current values, not over defaults.
    auto r = co_await op::imu_settings<pj::ImuGestureConfig>(exchange, control_limit);
    if (!r) co_return read_failed(r.error(), "JC2 IMU channel query failed: ");
    // Edits the record just read in place. A refusal returns here, ahead of the send below.
    if (auto e = cj::apply_gesture_options(*r, a); !e) co_return edit_refused(e.error());
    auto stored = co_await op::set_imu_settings(exchange, *r, control_limit);
    if (!stored) co_return failed(stored.error(), json, "JC2 IMU channel update failed: ");
    // Both forms print the record that the update returned, not the local edited copy. JSON mode
    // shows the full record even when no readback was asked for.
    if (a.readback || json)
      printers::print_usb_jc2_imu_gesture(json, *stored);
    else
      ctx.out().print_cyan(printers::imu_channel_set_line(*stored));
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

// get, set or off of a settings group: query, edit (set) or clear `enabled` (off), send whole.
template <class Record, class SetArgs>
struct SettingsGroup {
  // Goes into the messages, so "aim" gives "JC2 IMU aim query failed: " and "JC2 IMU aim
  // disabled."
  std::string_view what;  // "aim", "mouse"
  // The bool is the JSON flag.
  void (*print)(bool, const Record&);
  // Changes the record in place; an error result stops the command before the record is sent.
  cj::EditResult (*edit)(Record&, const SetArgs&);
  // The confirmation after a `set` in text mode without readback; `off` uses a fixed line instead.
  std::string (*enabled_line)(const Record&);
};

// The group is held by reference across suspensions, so it must outlive the awaitable. The groups
// passed in this file are namespace-scope constants.
template <class Record, class SetArgs>
asio::awaitable<int> group_get(const SettingsGroup<Record, SetArgs>& g, const Jc2DeviceArgs& a, app::Context& ctx) {
  // Built outside the lambda, which captures it by reference; this frame keeps the text alive
  // until the adapter work is done.
  const auto query_failed = fmt::format("JC2 IMU {} query failed: ", g.what);
  const bool json = json_of(a.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto r = co_await op::imu_settings<Record>(exchange, control_limit);
    if (!r) co_return failed(r.error(), json, query_failed);
    g.print(json, *r);
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, a.device_id, body);
}

// `set` (with its record) or `off` (without): query, edit or clear `enabled`, send whole.
template <class Record, class SetArgs>
asio::awaitable<int> group_store(const SettingsGroup<Record, SetArgs>& g, const SetArgs* set, Jc2DeviceArgs link,
                                 app::Context& ctx) {
  const auto query_failed = fmt::format("JC2 IMU {} query failed: ", g.what);
  const bool json = json_of(link.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto r = co_await op::imu_settings<Record>(exchange, control_limit);
    // Goes through read_failed, so a failed read before an edit is an error line even in JSON
    // mode, whereas group_get reports the same failure as a JSON object.
    if (!r) co_return read_failed(r.error(), query_failed);
    // A null `set` means `off`; it is also what picks the wording of the failure and of the
    // confirmation further down.
    if (set) {
      if (auto e = g.edit(*r, *set); !e) co_return edit_refused(e.error());
    } else {
      // Clears the one field and sends the rest back as read, so the other settings in the record
      // are not reset by turning the feature off.
      r->enabled = 0;
    }
    auto stored = co_await op::set_imu_settings(exchange, *r, control_limit);
    if (!stored)
      co_return failed(stored.error(), json, fmt::format("JC2 IMU {} {} failed: ", g.what, set ? "update" : "disable"));
    // The null test must come before `set->readback`, because `off` passes no arguments. JSON mode
    // prints the stored record for both commands.
    if (json || (set && set->readback))
      g.print(json, *stored);
    else if (!set)
      ctx.out().print_green(fmt::format("JC2 IMU {} disabled.", g.what));
    else
      ctx.out().print_green(g.enabled_line(*stored));
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

// Plain functions with exactly the signature that SettingsGroup::edit points to.
cj::EditResult edit_aim(pj::ImuAimConfig& r, const cj::Jc2ImuAimSetArgs& a) { return cj::apply_aim_options(r, a); }
// apply_mouse_options takes a third argument that the function pointer type has no room for, so it
// is fixed here.
cj::EditResult edit_mouse(pj::ImuMouseConfig& r, const cj::Jc2ImuMouseSetArgs& a) {
  return cj::apply_mouse_options(r, a, true);
}

}  // namespace

// Case is ignored: "Long" gives 1. The codes are not consecutive, since short is 3, and a refusal
// quotes the lowercased word. The result goes out as the first parameter byte of the rumble
// command.
std::expected<std::uint8_t, std::string> parse_rumble_effect(std::string_view text) {
  const auto w = core::to_lowercase(text);
  if (w == "stop") return 0;
  if (w == "long") return 1;
  if (w == "short") return 3;
  return std::unexpected(fmt::format("Invalid JC2 rumble effect '{}'. Use one of: short, long, stop.", w));
}

// Gives the second parameter byte of the rumble command. These codes must stay in step with
// side_name, which turns them back into words for the output.
std::expected<std::uint8_t, std::string> parse_rumble_side(std::string_view text) {
  const auto w = core::to_lowercase(text);
  if (w == "left") return 0;
  if (w == "right") return 1;
  if (w == "both") return 0xFF;
  return std::unexpected(fmt::format("Invalid JC2 side '{}'. Use one of: left, right, both.", w));
}

asio::awaitable<int> run_imu(const Jc2DeviceArgs& link, const Jc2ImuArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  // Checked before the adapter is opened, so a mistyped action sends nothing.
  auto on = parse_switch_action(a.action, "IMU");
  if (!on) co_return word_refused(on.error(), json);
  // Left is tested first and wins if both flags are set; with neither flag the command addresses
  // both sides.
  const std::uint8_t side = a.left ? 0 : a.right ? 1 : 0xFF;
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    // The switch comes first and the side second: on for the right side is {1, 1}, off for both is
    // {0, 0xFF}.
    const std::uint8_t params[2]{static_cast<std::uint8_t>(*on ? 1 : 0), side};
    auto sent = co_await send_command(client, pj::Jc2SubCommand::SET_IMU_ENABLE, params);
    // A failure still names the requested state and side, so JSON output tells which request
    // failed.
    if (!sent)
      co_return failed_with(sent.error(), json, Json{{"imu", *on}, {"side", side_name(side)}},
                            "JC2 IMU command failed: ");
    if (json) {
      out::print_json_value(Json{{"imu", *on}, {"result", "ack"}, {"side", side_name(side)}});
    } else {
      ctx.out().print_green(fmt::format("JC2 IMU {} for {}.", *on ? "enabled" : "disabled", side_name(side)));
      // Dereferences the expected to reach the parsed bool: `!on` would ask whether parsing
      // failed, `!*on` asks whether the action was off.
      if (!*on)
        ctx.out().print_dim(
            "If the JoyCon2 keeps sending non-zero IMU values, this firmware will still mark the request as "
            "sent; some devices may ignore IMU-off.");
    }
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

asio::awaitable<int> run_rumble(const Jc2DeviceArgs& link, const cj::Jc2RumbleArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  // Both words are parsed before the adapter is opened. The effect goes first, so if both are
  // wrong the effect is the one reported.
  auto effect = parse_rumble_effect(a.effect);
  if (!effect) co_return word_refused(effect.error(), json);
  auto side = parse_rumble_side(a.side);
  if (!side) co_return word_refused(side.error(), json);
  // Looked up from the parsed code, so the output does not echo the spelling that was typed.
  const auto effect_name = cj::rumble_effect_name(*effect);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    // Effect first, then side: "short" on "both" is {3, 0xFF}.
    const std::uint8_t params[2]{*effect, *side};
    auto sent = co_await send_command(client, pj::Jc2SubCommand::RUMBLE, params);
    if (!sent)
      co_return failed_with(sent.error(), json, Json{{"effect", effect_name}, {"side", side_name(*side)}},
                            "JC2 rumble command failed: ");
    if (json)
      out::print_json_value(Json{{"effect", effect_name}, {"result", "ack"}, {"side", side_name(*side)}});
    else
      ctx.out().print_green(fmt::format("JC2 rumble {} sent to {}.", effect_name, side_name(*side)));
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

namespace {

// Static storage matters here: group_get and group_store keep a reference to the group while they
// are suspended.
const SettingsGroup<pj::ImuAimConfig, cj::Jc2ImuAimSetArgs> aim_group{
    "aim", &printers::print_usb_jc2_imu_aim, &edit_aim, &printers::imu_aim_enabled_line};
const SettingsGroup<pj::ImuMouseConfig, cj::Jc2ImuMouseSetArgs> mouse_group{
    "mouse", &printers::print_usb_jc2_imu_mouse, &edit_mouse, &printers::imu_mouse_enabled_line};

// Not a coroutine itself: it hands on the awaitable of group_get, which keeps references to `a`
// and `ctx`, so the caller must keep both alive until it finishes.
asio::awaitable<int> aim_get(const Jc2DeviceArgs& a, app::Context& ctx) { return group_get(aim_group, a, ctx); }
// Passes the address of the caller's arguments, which must therefore outlive the returned
// awaitable; `link` is copied by group_store.
asio::awaitable<int> aim_set(const Jc2DeviceArgs& link, const cj::Jc2ImuAimSetArgs& a, app::Context& ctx) {
  return group_store(aim_group, &a, link, ctx);
}
asio::awaitable<int> aim_off(const Jc2DeviceArgs& link, app::Context& ctx) {
  // The template arguments are spelled out because SetArgs cannot be deduced from nullptr.
  return group_store<pj::ImuAimConfig, cj::Jc2ImuAimSetArgs>(aim_group, nullptr, link, ctx);
}
asio::awaitable<int> mouse_get(const Jc2DeviceArgs& a, app::Context& ctx) { return group_get(mouse_group, a, ctx); }
asio::awaitable<int> mouse_set(const Jc2DeviceArgs& link, const cj::Jc2ImuMouseSetArgs& a, app::Context& ctx) {
  return group_store(mouse_group, &a, link, ctx);
}
asio::awaitable<int> mouse_off(const Jc2DeviceArgs& link, app::Context& ctx) {
  return group_store<pj::ImuMouseConfig, cj::Jc2ImuMouseSetArgs>(mouse_group, nullptr, link, ctx);
}

}  // namespace

app::Subcommands imu_channel_subcommands() {
  // Static, so the returned value may go on referring to the rows after this function ends.
  static constexpr app::Subcommand rows[] = {
      cj::imu_channel_get_row<Link, channel_get>,
      cj::settings_row<Link, cj::imu_channel_set_arguments, cj::read_imu_channel_set, channel_set>(
          "set", "Set IMU gesture channel and sensitivity"),
  };
  return rows;
}

// The handlers are template arguments in the order get, set, off.
app::Subcommands imu_aim_subcommands() { return cj::imu_aim_rows<Link, aim_get, aim_set, aim_off>(); }

app::Subcommands imu_mouse_subcommands() { return cj::imu_mouse_rows<Link, mouse_get, mouse_set, mouse_off>(); }

}  // namespace zv::cli::commands::ondrel::jc2
