#include <zv/cli/ble/hid.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/hid_reports.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/run.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/platform/ble.hpp>

namespace zv::cli::commands::ble::hid {
namespace hr = zv::ble::hid_reports;
namespace k = zv::ble::constants;
namespace ph = zv::ble::peripheral_host;
namespace out = zv::cli::app::output;
using link::CmdError;
using link::CmdResult;
using link::from_ble;
using link::plain;

namespace {

template <std::size_t N>
core::Bytes bytes(const std::array<std::uint8_t, N>& a) {
  return core::Bytes(a.begin(), a.end());
}

std::vector<std::string> names(const OptText& text) {
  return text ? core::split_trimmed_strings(*text) : std::vector<std::string>{};
}

}  // namespace

CmdResult<HidSendRequest> build_request(const HidKbmArgs& a) {
  HidSendRequest r{a.device_id, a.session_key, {}, zv::ble::DeviceMode::Kbm, a.interval, a.hold, a.wait};
  if (a.text) {
    for (const auto& report : hr::text_to_key_reports(*a.text)) r.reports.push_back(bytes(report));
    return r;
  }
  hr::KbmReportInput input;
  input.modifiers = names(a.modifiers);
  for (auto& key : names(a.key)) input.keys.emplace_back(hr::KeyInput::Name{std::move(key)});
  if (a.mouse_button) {
    const auto& b = *a.mouse_button;
    if (b == "left")
      input.mouse_button = 1;
    else if (b == "right")
      input.mouse_button = 2;
    else if (b == "middle")
      input.mouse_button = 4;
    else
      return std::unexpected(plain("invalid --mouse-button: " + b + " (expected left|right|middle)"));
  }
  input.mouse_dx = a.mouse_dx.value_or(0);
  input.mouse_dy = a.mouse_dy.value_or(0);
  input.mouse_scroll = a.mouse_scroll.value_or(0);
  auto report = hr::build_key_report(input);
  if (!report) return std::unexpected(from_ble(report.error()));
  r.reports = {bytes(*report), core::Bytes(12, 0)};
  return r;
}

CmdResult<HidSendRequest> build_request(const HidNsProArgs& a) {
  static constexpr std::string_view dpads[] = {"up",       "upright", "right",  "downright", "down",
                                               "downleft", "left",    "upleft", "none"};
  const auto dpad = core::to_ascii_lowercase(a.dpad);
  auto it = std::find(std::begin(dpads), std::end(dpads), dpad);
  if (it == std::end(dpads)) return std::unexpected(plain("invalid --dpad: " + dpad));
  hr::NsProReportInput input{
      names(a.button), a.lx, a.ly, a.rx, a.ry, static_cast<std::uint8_t>(it - std::begin(dpads))};
  auto report = hr::encode_nspro_report(input);
  if (!report) return std::unexpected(from_ble(report.error()));
  return HidSendRequest{
      a.device_id, a.session_key, {bytes(*report), bytes(hr::default_nspro_report())}, zv::ble::DeviceMode::NsPro, 0,
      a.hold,      a.wait};
}

CmdResult<HidSendRequest> build_request(const HidXboxArgs& a) {
  hr::XboxReportInput input{names(a.button), a.lt, a.rt, a.lx, a.ly, a.rx, a.ry};
  auto report = hr::encode_xbox_report(input);
  if (!report) return std::unexpected(from_ble(report.error()));
  return HidSendRequest{
      a.device_id, a.session_key, {bytes(*report), bytes(hr::default_xbox_report())}, zv::ble::DeviceMode::Xbox360, 0,
      a.hold,      a.wait};
}

CmdResult<HidSendRequest> build_request(const HidRawArgs& a) {
  const auto word = core::to_ascii_lowercase(a.mode);
  zv::ble::DeviceMode mode;
  if (word == "kbm")
    mode = zv::ble::DeviceMode::Kbm;
  else if (word == "nspro")
    mode = zv::ble::DeviceMode::NsPro;
  else if (word == "xbox360")
    mode = zv::ble::DeviceMode::Xbox360;
  else
    return std::unexpected(plain("invalid --mode: " + word + " (expected kbm|nspro|xbox360)"));
  auto report = link::parse_hex_bytes(a.hex);
  if (!report) return std::unexpected(report.error());
  if (a.repeat == 0) return std::unexpected(plain("--repeat must be ≥ 1"));
  HidSendRequest r{a.device_id, std::nullopt, {}, mode, a.interval, 0, a.wait};
  r.reports.assign(a.repeat, *report);
  if (a.auto_release && std::any_of(report->begin(), report->end(), [](auto b) { return b != 0; }))
    r.reports.emplace_back(report->size(), 0);
  return r;
}

namespace {

core::Uuid report_char(zv::ble::DeviceMode m) {
  switch (m) {
    case zv::ble::DeviceMode::NsPro:
      return k::nspro_report_char_uuid();
    case zv::ble::DeviceMode::Xbox360:
      return k::xbox_report_char_uuid();
    default:
      return k::kbm_report_char_uuid();
  }
}

// A report handed to the stack, and what the stack made of it once done.
struct InFlight {
  core::Notify done;
  bool finished = false;
  std::optional<zv::ble::BleResult<void>> result;
  std::exception_ptr failure;
};

asio::awaitable<void> notify_apart(std::shared_ptr<InFlight> flight, ph::PeripheralHandle handle, core::Bytes report,
                                   zv::ble::DeviceMode mode) {
  flight->result = co_await ph::notify_hid_report(handle, std::move(report), mode);
}

// The notification runs as a task of its own, which no stop of the command reaches and which
// owns what it uses: the command may stop waiting for it.
std::shared_ptr<InFlight> hand_over(asio::any_io_executor ex, const ph::PeripheralHandle& handle, core::Bytes report,
                                    zv::ble::DeviceMode mode) {
  auto flight = std::make_shared<InFlight>();
  asio::co_spawn(core::out_of_scope(ex), notify_apart(flight, handle, std::move(report), mode), [flight](std::exception_ptr e) {
    flight->finished = true;
    flight->failure = e;
    flight->done.notify_one();
  });
  return flight;
}

// The stack's answer once it is done with the report, waiting `limit` at most; nothing when it
// is not done by then. The stack's exception, if any, is rethrown.
asio::awaitable<std::optional<zv::ble::BleResult<void>>> answer_within(std::shared_ptr<InFlight> flight,
                                                                       std::chrono::milliseconds limit) {
  if (!flight->finished) (void)co_await core::timeout_or_none(flight->done.wait(), limit);
  if (flight->failure) std::rethrow_exception(flight->failure);
  co_return flight->result;
}

// A report handed to the stack goes out whatever comes next: Ctrl+C stops before the next one
// and gives this one as long as the BLE daemon gives its requests in flight when it stops, so
// the interruption is no failure and the count of what was sent stays exact. Nothing when the
// stack is not done within that bound: a notification that never completes cannot hold Ctrl+C,
// and the report abandoned does not count as sent.
asio::awaitable<std::optional<zv::ble::BleResult<void>>> notify_whole(const ph::PeripheralHandle& handle,
                                                                      core::Bytes report, zv::ble::DeviceMode mode) {
  const auto ex = co_await asio::this_coro::executor;
  auto flight = hand_over(ex, handle, std::move(report), mode);
  auto waited = co_await flight->done.wait();
  if (waited) co_return co_await answer_within(flight, std::chrono::milliseconds::zero());
  // Ctrl+C ended the wait: the report has the daemon's bound left to finish, which the stop that
  // ended the wait does not cut short (a scope of its own, which nothing stops).
  co_return co_await core::run_in_scope(std::make_shared<core::Stop>(),
                                        answer_within(flight, zv::ble_daemon::server::in_flight_limit));
}

// The sending sequence: the adapter's subscription awaited (bounded by the settle time), then
// each report and its pause. `sent` counts what went out, so an interruption can say so.
asio::awaitable<CmdResult<void>> send_all(const ph::PeripheralHandle& handle, const HidSendRequest& r,
                                          const out::Sink& sink, std::size_t& sent, bool& cancelled) {
  const auto report = report_char(r.mode);
  const std::uint64_t settle_s = std::clamp<std::uint64_t>(r.wait_s, 2, 5);
  const bool subscribed = co_await ph::wait_subscribed(handle, report, std::chrono::seconds(settle_s));
  if (!subscribed) {
    const bool stopped = co_await core::cancellation_requested();
    if (stopped) {
      cancelled = true;
      co_return CmdResult<void>{};
    }
    co_return std::unexpected(plain(fmt::format("Ondrel did not subscribe to the {} report within {}s",
                                                link::device_mode_name(r.mode), settle_s)));
  }
  if (!sink.json()) out::success("Sending reports…");
  for (std::size_t i = 0; i < r.reports.size(); ++i) {
    const bool stopped = co_await core::cancellation_requested();
    if (stopped) {
      cancelled = true;
      co_return CmdResult<void>{};
    }
    auto ok = co_await notify_whole(handle, r.reports[i], r.mode);
    if (!ok) {
      cancelled = true;
      co_return CmdResult<void>{};
    }
    if (!*ok) co_return std::unexpected(from_ble(ok->error()));
    ++sent;
    if (auto pause = pause_after_ms(i, r.reports.size(), r.hold_ms, r.interval_ms); pause > 0)
      co_await core::sleep_for(std::chrono::milliseconds(pause));
  }
  cancelled = co_await core::cancellation_requested();
  co_return CmdResult<void>{};
}

}  // namespace

std::uint64_t pause_after_ms(std::size_t i, std::size_t n, std::uint64_t hold_ms, std::uint64_t interval_ms) {
  if (i == 0 && hold_ms > 0 && n > 1) return hold_ms;
  return interval_ms;
}

asio::awaitable<CmdResult<void>> send_local(app::Context& ctx, HidSendRequest r) {
  const out::Sink& sink = ctx.out();
  auto target = link::resolve_target(ctx.config(), r.device_id, r.session_key, default_local_name);
  if (!target) co_return std::unexpected(target.error());
  auto config = link::peripheral_config(*target);
  config.device_mode = r.mode;
  std::size_t sent = 0;
  bool interrupted = false;
  const link::HostBody body = [&](const ph::PeripheralHandle& handle) -> asio::awaitable<CmdResult<void>> {
    if (!sink.json())
      out::info("Advertising as " + zv::ble::peripheral::advertised_uuid(config).to_string() +
                " — waiting for Ondrel to subscribe…");
    auto sending = send_all(handle, r, sink, sent, interrupted);
    auto result = co_await core::cancel_on_ctrl_c(std::move(sending));
    if (!result) co_return std::unexpected(result.error());
    if (interrupted) {
      sink.print_dim("Interrupted — flushing zero HID release…");
      sink.print_dim(fmt::format("{} of {} report(s) were sent before the interruption.", sent, r.reports.size()));
      // The release waits behind a report abandoned on its way, so it has the same bound.
      if (!r.reports.empty() && !r.reports.front().empty()) {
        const auto ex = co_await asio::this_coro::executor;
        auto release = hand_over(ex, handle, core::Bytes(r.reports.front().size(), 0), r.mode);
        (void)co_await answer_within(release, zv::ble_daemon::server::in_flight_limit);
      }
    } else if (!sink.json()) {
      out::success(fmt::format("Sent {} report(s).", sent));
    }
    co_await core::sleep_for(std::chrono::milliseconds(200));
    co_return CmdResult<void>{};
  };
  auto held = co_await link::with_host(ctx.ble(), config, body);
  if (!held) co_return std::unexpected(held.error());
  if (sink.json())
    out::write_json_stdout(nlohmann::json{
        {"interrupted", interrupted},
        {"mode", link::device_mode_name(r.mode)},
        {"ok", !interrupted},
        {"sent", sent},
        {"via", "local"}}.dump());
  else
    sink.print_dim("Stopped.");
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> send_via_daemon(const out::Sink& sink, HidSendRequest r) {
  const std::string name(link::device_mode_name(r.mode));
  const std::size_t n = r.reports.size();
  if (!sink.json()) out::info(fmt::format("[daemon] sending {} report(s) via daemon ({})", n, name));
  for (std::size_t i = 0; i < n; ++i) {
    nlohmann::json params{{"mode", name}, {"report_hex", core::hex::encode(r.reports[i])}, {"repeat", 1}};
    auto sent = co_await zv::ble_daemon::client::call("hid.raw", std::move(params), std::chrono::seconds(5));
    if (!sent) co_return std::unexpected(plain(sent.error()));
    // The daemon notifies at once; the pause after the last report would only delay the end.
    if (i + 1 < n)
      if (auto pause = pause_after_ms(i, n, r.hold_ms, r.interval_ms); pause > 0)
        co_await core::sleep_for(std::chrono::milliseconds(pause));
  }
  if (sink.json())
    out::write_json_stdout(nlohmann::json{{"mode", name}, {"ok", true}, {"sent", n}, {"via", "daemon"}}.dump());
  else
    out::success(fmt::format("Sent {} report(s) via daemon.", n));
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> send_reports(app::Context& ctx, HidSendRequest r) {
  auto daemon = co_await zv::ble_daemon::client::connect();
  if (!daemon) co_return std::unexpected(plain(daemon.error()));
  if (*daemon) co_return co_await send_via_daemon(ctx.out(), std::move(r));
  co_return co_await send_local(ctx, std::move(r));
}

}  // namespace zv::cli::commands::ble::hid
