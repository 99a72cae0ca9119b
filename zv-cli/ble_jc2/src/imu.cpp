// `ble jc2 imu-channel`, `imu-aim` and `imu-mouse`: query the record, change what the options
// name, send it whole, and show the record the adapter echoes.
#include <fmt/format.h>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/run.hpp>
#include <zv/cli/ble_jc2/transfer.hpp>
#include <zv/cli/ble_jc2/shared.hpp>
#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/cli/jc2/rows.hpp>
#include <zv/cli/printers/jc2_imu.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace pj = zv::protocol::jc2;
namespace cj = zv::cli::commands::jc2;
namespace out = zv::cli::app::output;

namespace {

asio::awaitable<CmdOutcome> channel_set(const PeripheralSite& site, const Jc2CommonArgs& common,
                                        const cj::Jc2ImuChannelSetArgs& a, bool json) {
  auto r = co_await query_imu_gesture_config(site, common, json);
  if (!r) co_return std::unexpected(r.error());
  if (auto e = apply_gesture_options(*r, a); !e) co_return e;
  auto echo = co_await set_imu_gesture_config(site, common, *r, json);
  if (!echo) co_return std::unexpected(echo.error());
  if (a.readback || json)
    printers::print_ble_jc2_imu_gesture(json, *echo);
  else
    out::success(printers::imu_channel_set_line(*echo));
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> aim_set(const PeripheralSite& site, const std::optional<cj::Jc2ImuAimSetArgs>& a,
                                    const Jc2CommonArgs& common, bool json) {
  auto r = co_await query_imu_aim_config(site, common, json);
  if (!r) co_return std::unexpected(r.error());
  if (a) {
    if (auto e = apply_aim_options(*r, *a); !e) co_return e;
  } else {
    r->enabled = 0;
  }
  auto echo = co_await set_imu_aim_config(site, common, *r, json);
  if (!echo) co_return std::unexpected(echo.error());
  if (json || (a && a->readback))
    printers::print_ble_jc2_imu_aim(json, *echo);
  else if (!a) out::success("JC2 IMU aim disabled.");
  else
    out::success(printers::imu_aim_enabled_line(*echo));
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> mouse_set(const PeripheralSite& site, const std::optional<cj::Jc2ImuMouseSetArgs>& a,
                                      const Jc2CommonArgs& common, bool json) {
  auto r = co_await query_imu_mouse_config(site, common, json);
  if (!r) co_return std::unexpected(r.error());
  if (a) {
    if (auto e = apply_mouse_options(*r, *a); !e) co_return e;
  } else {
    r->enabled = 0;
  }
  if (!a && !json) {
    // Switching off shows no record in text mode, so the echo is not decoded.
    auto sent = co_await send_imu_mouse_config(site, common, *r, json);
    if (!sent) co_return std::unexpected(sent.error());
    out::success("JC2 IMU mouse disabled.");
    co_return CmdOutcome{};
  }
  auto echo = co_await set_imu_mouse_config(site, common, *r, json);
  if (!echo) co_return std::unexpected(echo.error());
  if (json || (a && a->readback))
    printers::print_ble_jc2_imu_mouse(json, *echo);
  else
    out::success(printers::imu_mouse_enabled_line(*echo));
  co_return CmdOutcome{};
}

// The record as the adapter holds it.
template <class Record, asio::awaitable<Jc2Result<Record>> (*Query)(const PeripheralSite&, const Jc2CommonArgs&, bool),
          void (*Print)(bool, const Record&)>
asio::awaitable<CmdOutcome> show(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  auto r = co_await Query(site, common, json);
  if (!r) co_return std::unexpected(r.error());
  Print(json, *r);
  co_return CmdOutcome{};
}

// (The arguments are named before the co_await: the awaited call keeps references to them.)
asio::awaitable<CmdOutcome> aim_on(const PeripheralSite& site, const Jc2CommonArgs& common,
                                   const cj::Jc2ImuAimSetArgs& a, bool json) {
  const std::optional<cj::Jc2ImuAimSetArgs> set = a;
  co_return co_await aim_set(site, set, common, json);
}
asio::awaitable<CmdOutcome> aim_off(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  const std::optional<cj::Jc2ImuAimSetArgs> off;
  co_return co_await aim_set(site, off, common, json);
}
asio::awaitable<CmdOutcome> mouse_on(const PeripheralSite& site, const Jc2CommonArgs& common,
                                     const cj::Jc2ImuMouseSetArgs& a, bool json) {
  const std::optional<cj::Jc2ImuMouseSetArgs> set = a;
  co_return co_await mouse_set(site, set, common, json);
}
asio::awaitable<CmdOutcome> mouse_off(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  const std::optional<cj::Jc2ImuMouseSetArgs> off;
  co_return co_await mouse_set(site, off, common, json);
}

constexpr auto gesture_get = show<pj::ImuGestureConfig, query_imu_gesture_config, printers::print_ble_jc2_imu_gesture>;
constexpr auto aim_get = show<pj::ImuAimConfig, query_imu_aim_config, printers::print_ble_jc2_imu_aim>;
constexpr auto mouse_get = show<pj::ImuMouseConfig, query_imu_mouse_config, printers::print_ble_jc2_imu_mouse>;

}  // namespace

app::Subcommands imu_channel_subcommands() {
  static constexpr app::Subcommand rows[] = {
      cj::imu_channel_get_row<Link, on_site<gesture_get>>,
      cj::settings_row<Link, cj::imu_channel_set_arguments, cj::read_imu_channel_set, on_site<channel_set>>(
          "set", "Set IMU gesture channel and channel-specific sensitivities"),
  };
  return rows;
}

app::Subcommands imu_aim_subcommands() {
  return cj::imu_aim_rows<Link, on_site<aim_get>, on_site<aim_on>, on_site<aim_off>>();
}

app::Subcommands imu_mouse_subcommands() {
  return cj::imu_mouse_rows<Link, on_site<mouse_get>, on_site<mouse_on>, on_site<mouse_off>>();
}

}  // namespace zv::cli::commands::ble::jc2
