// `ble jc2 imu-channel`, `imu-aim` and `imu-mouse`: query the record, change what the options
// name, send it whole, and show the record the adapter echoes.
#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/run.hpp>
#include <zv/cli/ble_jc2/transfer.hpp>
#include <zv/cli/device_common/reports.hpp>
#include <zv/cli/device_common/shared.hpp>
#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/cli/printers/jc2_imu.hpp>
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

asio::awaitable<CmdOutcome> channel_set(const PeripheralSite& site, const Jc2ImuChannelSetArgs& a, bool json) {
  const auto common = common_of(a);
  auto r = co_await query_imu_gesture_config(site, common, json);
  if (!r) co_return std::unexpected(r.error());
  if (auto e = apply_gesture_options(*r, a); !e) co_return e;
  const auto bytes = r->to_bytes();
  auto echo = co_await send_set<pj::ImuGestureConfig>(site, common, Sub::SET_IMU_GESTURE_CONFIG, bytes,
                                                      &pj::parse_imu_gesture_config, "gesture", json);
  if (!echo) co_return std::unexpected(echo.error());
  if (a.readback || json)
    printers::print_ble_jc2_imu_gesture(json, *echo);
  else
    out::success(printers::imu_channel_set_line(*echo));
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
  if (json || (a && a->readback))
    printers::print_ble_jc2_imu_aim(json, *echo);
  else if (!a) out::success("JC2 IMU aim disabled.");
  else
    out::success(printers::imu_aim_enabled_line(*echo));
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
  if (json || (a && a->readback))
    printers::print_ble_jc2_imu_mouse(json, *echo);
  else
    out::success(printers::imu_mouse_enabled_line(*echo));
  co_return CmdOutcome{};
}

}  // namespace

asio::awaitable<CmdOutcome> run_imu_channel(const PeripheralSite& site, const Jc2ImuChannelCommand& command,
                                            bool json) {
  if (auto* set = std::get_if<Jc2ImuChannelSetArgs>(&command)) co_return co_await channel_set(site, *set, json);
  auto r = co_await query_imu_gesture_config(site, std::get<ImuGet>(command).args, json);
  if (!r) co_return std::unexpected(r.error());
  printers::print_ble_jc2_imu_gesture(json, *r);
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
  return run_settings_group<Jc2ImuAimSetArgs>(site, command, json, &query_imu_aim_config,
                                              &printers::print_ble_jc2_imu_aim, &aim_set);
}

asio::awaitable<CmdOutcome> run_imu_mouse(const PeripheralSite& site, const Jc2ImuMouseCommand& command, bool json) {
  return run_settings_group<Jc2ImuMouseSetArgs>(site, command, json, &query_imu_mouse_config,
                                                &printers::print_ble_jc2_imu_mouse, &mouse_set);
}

}  // namespace zv::cli::commands::ble::jc2
