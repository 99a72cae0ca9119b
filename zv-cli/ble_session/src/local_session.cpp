#include <zv/cli/ble_session/local.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include <zv/ble/constants.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/dfu.hpp>
#include <zv/cli/ble_session/dfu_tools.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/cli/ble_session/line_reads.hpp>
#include <zv/cli/ble_session/monitor_view.hpp>
#include <zv/cli/ble_session/view.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble::session {
namespace ph = zv::ble::peripheral_host;
namespace constants = zv::ble::constants;
namespace out = zv::cli::app::output;
using link::plain;
using core::BroadcastError;

std::vector<std::string> session_lines(std::string_view text) { return batch_lines(text); }

namespace {

constexpr std::size_t batch_limit = 16 * 1024 * 1024;

link::CmdError batch_failure(const std::string& path, const platform::files::ReadFailure& f) {
  const std::string why = f.too_large ? fmt::format("file larger than {} bytes", batch_limit)
                                      : platform::files::read_failure_reason(f);
  return plain(fmt::format("failed to read batch file {}: {}", path, why));
}

}  // namespace

CmdResult<std::string> read_batch_file(const std::string& path) {
  auto text = platform::files::read_regular_file_bounded(path, batch_limit);
  if (!text) return std::unexpected(batch_failure(path, text.error()));
  return std::move(*text);
}

CmdResult<void> check_batch_file(const std::string& path) {
  // The regular readers' own open: a FIFO, a socket or a device is refused without waiting.
  auto file = platform::files::open_regular_stream(path);
  if (!file) return std::unexpected(batch_failure(path, file.error()));
  std::fclose(*file);
  return {};
}

namespace {

std::string mode_text(std::uint8_t m) {
  return std::string(zv::ble::device_mode_name(static_cast<zv::ble::DeviceMode::Value>(m)));
}

core::Uuid report_char_of(std::uint8_t mode) {
  switch (mode) {
    case zv::ble::DeviceMode::NsPro:
      return constants::nspro_report_char_uuid();
    case zv::ble::DeviceMode::Xbox360:
      return constants::xbox_report_char_uuid();
    default:
      return constants::kbm_report_char_uuid();
  }
}

std::uint8_t mode_byte(const LocalSession& s) {
  return static_cast<std::uint8_t>(static_cast<zv::ble::DeviceMode::Value>(s.mode));
}

void set_mode(LocalSession& ctx, std::uint8_t m) {
  ctx.mode = static_cast<zv::ble::DeviceMode::Value>(m);
  update_bond_mode_cache(ctx.device_id, ctx.mode);
}

}  // namespace

namespace {

// Ends the wait when a report characteristic is subscribed already: the cached mode's, or
// another's, whose mode the session then takes.
bool subscribed_already(LocalSession& ctx) {
  const std::uint8_t cached = mode_byte(ctx);
  if (ctx.peripheral.is_subscribed(report_char_of(cached))) {
    out::info("Ondrel already subscribed — ready.");
    return true;
  }
  for (std::uint8_t m = 0; m < 3; ++m) {
    if (!ctx.peripheral.is_subscribed(report_char_of(m))) continue;
    if (m != cached) {
      out::info(fmt::format("Ondrel is already subscribed in {} mode; updating cached session mode from {}.",
                            mode_text(m), mode_text(cached)));
      set_mode(ctx, m);
    } else {
      out::info("Ondrel already subscribed — ready.");
    }
    return true;
  }
  return false;
}

}  // namespace

asio::awaitable<void> connection_wait(LocalSession& ctx, std::uint64_t seconds) {
  // One stream: each INFO_RX write comes as an event too, beside the subscriptions. A race of two
  // receives would drop what the losing one had already taken, and with every write both have
  // an item at once. Taken before the look at the subscriptions, so that nothing falls between.
  auto events = ctx.peripheral.subscribe_events();
  if (subscribed_already(ctx)) co_return;
  out::print_dim_str(fmt::format("Waiting up to {}s for Ondrel to report its active device type (cached hint={})...",
                                 seconds, mode_text(mode_byte(ctx))));
  const auto deadline = core::saturating_deadline(std::chrono::duration<std::uint64_t>(seconds));
  for (;;) {
    auto r = co_await recv_until(events, deadline);
    if (std::holds_alternative<TimedOut>(r)) {
      out::warn(fmt::format(
          "Ondrel did not report a connection within {}s — continuing anyway. Commands may be dropped until Ondrel "
          "connects.",
          seconds));
      co_return;
    }
    if (std::holds_alternative<Closed>(r)) co_return;
    if (std::holds_alternative<Lagged>(r)) {
      // Events were lost (every INFO_RX write is one): a subscription among them shows in the
      // current set; a lost device-type push is sent again by an adapter that joins.
      if (subscribed_already(ctx)) co_return;
      continue;
    }
    const auto& ev = std::get<PeripheralEvent>(r);
    if (auto* sub = std::get_if<PeripheralEvent::Subscription>(&ev.event)) {
      if (sub->subscribed && sub->uuid == report_char_of(mode_byte(ctx))) {
        out::info("Ondrel subscribed — ready.");
        co_return;
      }
      continue;
    }
    const auto wire = pushed_device_type(ev);
    const auto pushed = wire ? zv::ble::device_mode_from_wire(*wire) : std::nullopt;
    if (!pushed) continue;
    const auto m = static_cast<std::uint8_t>(static_cast<zv::ble::DeviceMode::Value>(*pushed));
    const std::uint8_t old = mode_byte(ctx);
    if (m != old)
      out::info(fmt::format("Ondrel connected in {} mode; updating cached session mode from {}.", mode_text(m),
                            mode_text(old)));
    else
      out::info(fmt::format("Ondrel connected in {} mode.", mode_text(m)));
    set_mode(ctx, m);
    co_return;
  }
}

namespace {

// How the input mode ended: a firmware upload asked for by a line and, for a batch in which a
// line failed, the failure the session ends with once it is closed (and the upload, if any, ran).
struct InputEnd {
  std::optional<DfuFlashArgs> flash;
  std::optional<std::string> lines_failed;
};

// Runs the batch file. A failed line ends the batch: no later line runs, no completion line is
// printed, and the session ends with that line's failure once it is closed. Only an unreadable
// file is an error here.
asio::awaitable<CmdResult<InputEnd>> run_batch_file(const std::string& path, LocalSession& ctx) {
  auto text = read_batch_file(path);
  if (!text) co_return CmdResult<InputEnd>(std::unexpected(text.error()));
  auto executor = local_executor(ctx);
  auto result = co_await run_batch(*executor, *text, SessionKind::local,
                                   [](std::string_view line) { SessionLog::write_line(fmt::format("> {}", line)); });
  InputEnd end{std::nullopt, result.failure()};
  if (end.lines_failed) co_return end;
  if (result.last)
    if (auto* f = std::get_if<Flash>(&*result.last)) end.flash = std::move(f->args);
  out::print_dim_str("Batch complete, closing session.");
  co_return end;
}

asio::awaitable<CmdResult<InputEnd>> run_interactive(LocalSession& ctx, const PromptFlag& at_prompt) {
  using R = CmdResult<InputEnd>;
  auto editor = create_line_editor();
  if (!editor) co_return R(std::unexpected(plain(editor.error())));
  out::write_line_stdout(core::trim_end(session_help_text()));
  auto executor = local_executor(ctx);
  for (;;) {
    at_prompt->store(true);
    auto read = co_await read_session_line("> ", *editor);
    at_prompt->store(false);
    if (read.job_failed) co_return R(std::unexpected(plain(read.result.error().text)));
    if (!read.result) {
      const auto& e = read.result.error();
      if (e.kind == platform::LineReadError::Kind::other) {
        out::error_owned("readline error: " + e.text);
        co_return R(InputEnd{});
      }
      out::print_dim_str("bye.");
      co_return R(InputEnd{});
    }
    const std::string line(core::trim(*read.result));
    if (line.empty() || line.starts_with('#')) continue;
    auto scope = co_await core::LineScope::open();
    SessionLog::write_line("> " + line);
    add_history(*editor, line);
    auto outcome = co_await run_line(*executor, line, SessionKind::local, std::move(scope));
    if (!outcome) continue;
    if (std::holds_alternative<Quit>(*outcome)) {
      out::print_dim_str("bye.");
      co_return R(InputEnd{});
    }
    if (auto* f = std::get_if<Flash>(&*outcome)) {
      out::print_dim_str("Stopping BLE session before SMP DFU flash...");
      co_return R(InputEnd{f->args, std::nullopt});
    }
  }
}

}  // namespace

asio::awaitable<CmdResult<LocalStart>> start_legacy_peripheral(link::BackendPtr backend,
                                                               const link::BleTarget& target,
                                                               std::optional<std::string> device_id) {
  const auto config = link::peripheral_config(target);
  auto handle = co_await link::start_host(backend, config);
  if (!handle) co_return CmdResult<LocalStart>(std::unexpected(handle.error()));
  out::info("Advertising as " + zv::ble::peripheral::advertised_uuid(config).to_string());
  co_return LocalStart{std::move(*handle), std::move(device_id), target.device_mode, false};
}

asio::awaitable<CmdResult<void>> run_local_session(LocalStart start, const SessionArgs& args, bool tui, bool json,
                                                   link::BackendPtr backend, app::config::ConfigStore& store) {
  auto ex = co_await asio::this_coro::executor;
  out::print_dim_str(start.authorized ? "Ondrel authorized; starting BLE session."
                                      : "Waiting for Ondrel to connect...");
  LocalSession ctx;
  ctx.device_id = start.device_id;
  ctx.peripheral = start.peripheral;
  ctx.mode = start.mode;
  ctx.out = app::output::Sink(json);
  ctx.dfu = make_ble_dfu_tools(backend, store);
  ctx.monitor_screen = [](core::BroadcastReceiver<core::Bytes>& frames) { return run_jc2_monitor_tui(frames); };
  auto at_prompt = make_prompt_flag();
  auto tasks = std::make_shared<TaskGroup>(ex);
  auto family_tasks = std::make_shared<TaskGroup>(ex);
  std::optional<LineFeedsEnd> feeds;
  if (!tui) feeds = spawn_line_feeds(*tasks, ctx.peripheral, at_prompt, family_tasks);
  const std::uint64_t wait = args.wait_connect ? *args.wait_connect : (args.batch ? 30 : 0);
  spawn_connection_watchdog(*tasks, ctx.peripheral, std::chrono::seconds(60), at_prompt);
  if (wait > 0) co_await connection_wait(ctx, wait);

  CmdResult<InputEnd> ran = InputEnd{};
  if (args.batch) {
    ran = co_await run_batch_file(*args.batch, ctx);
  } else if (tui) {
    auto viewed = co_await run_session_view(ctx, start.peripheral.config());
    if (!viewed) ran = std::unexpected(viewed.error());
  } else {
    ran = co_await run_interactive(ctx, at_prompt);
  }

  // Closing: the background tasks end first and are waited for (bounded), then the GATT service
  // is withdrawn, so that a flash that follows has the radio to itself. The event feed first
  // shows what it still owes (a reboot approval under way).
  if (feeds) co_await feeds->finish();
  tasks->abort_all();
  family_tasks->abort_all();
  co_await tasks->wait_all(std::chrono::seconds(2));
  co_await family_tasks->wait_all(std::chrono::seconds(2));
  co_await ph::stop_peripheral(ctx.peripheral);
  ctx.peripheral = PeripheralHandle{};
  start.peripheral = PeripheralHandle{};
  if (!ran) co_return CmdResult<void>(std::unexpected(ran.error()));
  if (ran->flash) {
    auto flashed = co_await link::flash(backend, store, std::move(*ran->flash));
    if (!flashed) co_return flashed;
  }
  if (ran->lines_failed) co_return CmdResult<void>(std::unexpected(plain(*ran->lines_failed)));
  co_return CmdResult<void>{};
}

}  // namespace zv::cli::commands::ble::session
