// The daemon-backed session: every line a JSON-RPC call to the BLE daemon that holds the
// adapter, and the loop that reads the lines.

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/local.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/voice/control.hpp>

#include "hid_commands.hpp"
#include "line_rows.hpp"
#include "local_commands.hpp"
#include "session_words.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace client = zv::ble_daemon::client;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using zv::ble::device_mode_name;

json string_array(std::span<const std::string> words) {
  json a = json::array();
  for (const auto& w : words) a.push_back(w);
  return a;
}

asio::awaitable<LineResult<json>> rpc(std::string method, std::optional<json> params, milliseconds timeout) {
  auto r = co_await client::call(std::move(method), std::move(params), timeout);
  if (!r) co_return fail(std::move(r.error()));
  co_return std::move(*r);
}

// `jc2 <word> …` and `macro [sub] …`: the daemon's word methods, with the line's other words and
// the session's mode. A refusal of the daemon is a failure of the line.
asio::awaitable<LineResult<LineOutcome>> run_word_method(std::string_view cmd, WordCursor& words,
                                                         const DaemonSession& s) {
  const bool jc2 = cmd == "jc2";
  auto sub_word = words.next();
  if (jc2 && !sub_word) co_return warned_line(jc2_usage(SessionKind::daemon));
  const std::string sub(sub_word.value_or("get"));
  if (jc2 && jc2_local_only(sub)) {
    app::output::warn(
        "jc2 monitor is local BLE session only; stop the daemon or start a local session to stream input.");
    co_return Continue{};
  }
  std::string method = jc2 ? "peripheral.jc2" : "peripheral.macro";
  json params{{"args", string_array(words.rest())}, {"current_mode", device_mode_name(s.mode)}, {"sub", sub}};
  auto r = co_await client::call(std::move(method), std::move(params), seconds(30));
  if (!r) co_return fail(fmt::format("{} {} failed: {}", cmd, sub, r.error()));
  if (jc2 && sub == "family") {
    if (auto text = format_family_report(*r)) {
      app::output::info(*text);
      co_return Continue{};
    }
  }
  app::output::print_json_value(*r);
  co_return Continue{};
}

using DaemonRow = LineRow<DaemonSession>;

asio::awaitable<Outcome> daemon_wait(const Line& l, DaemonSession&) {
  co_await pause_seconds(l.words.next());
  co_return Continue{};
}

asio::awaitable<Outcome> daemon_recv(const Line&, DaemonSession&) {
  app::output::warn("recv is local-session only. In daemon mode use: zentravoke ble events --filter info_rx");
  co_return Continue{};
}

asio::awaitable<Outcome> daemon_diag(const Line&, DaemonSession&) {
  app::output::warn(
      "diag flash/ram/text requires a direct BLE session so the CLI can wait for replayed events/chunks and the "
      "final "
      "0x93 ACK. Stop the BLE daemon first, then run `zentravoke ble session ...`.");
  co_return Continue{};
}

asio::awaitable<Outcome> daemon_voice(const Line& l, DaemonSession& s) {
  if (!s.voice) co_return fail("voice mode is not available in this session");
  auto r = co_await s.voice->handle(std::string(l.typed), s.mode);
  if (!r) co_return fail(std::move(r.error()));
  co_return Continue{};
}

asio::awaitable<Outcome> daemon_status(const Line&, DaemonSession&) {
  auto r = co_await rpc("status", std::nullopt, seconds(5));
  if (!r) co_return std::unexpected(r.error());
  app::output::print_json_value(*r);
  co_return Continue{};
}

asio::awaitable<Outcome> daemon_hid(const Line& l, DaemonSession& s) {
  co_return co_await run_daemon_hid_command(l.command, l.typed, l.words, s);
}

asio::awaitable<Outcome> daemon_mode(const Line& l, DaemonSession& s) {
  const auto w = l.words.next();
  std::optional<DeviceMode> mode;
  if (w)
    if (auto m = DeviceMode::parse(*w)) mode = *m;
  if (!mode) co_return warned_line("usage: mode <kbm|nspro|xbox360>");
  if (*mode == s.mode) {
    app::output::info(fmt::format("Already in {} mode.", device_mode_name(*mode)));
    co_return Continue{};
  }
  json params{{"mode", device_mode_name(*mode)}};
  auto r = co_await rpc("peripheral.set_mode", std::move(params), seconds(5));
  if (!r) co_return std::unexpected(r.error());
  app::output::info(fmt::format("Sent DEVICE_TYPE_WRITE_REQ → {} (Ondrel will reboot)", device_mode_name(*mode)));
  s.mode = *mode;
  if (s.voice && *mode != DeviceMode::Kbm) s.voice->follow_mode(*mode);
  co_return Continue{};
}

// `info`/`req`/`send-req` and `ack`/`send-ack`: the frame through `ondrel.send_info`, then its
// description.
asio::awaitable<Outcome> daemon_send_info(const Line& l, DaemonSession&) {
  const bool is_ack = l.command == "ack" || l.command == "send-ack";
  const auto name_word = l.words.next();
  if (!is_ack && !name_word) co_return warned_line("usage: info <name|0xNN> [payload-hex]");
  const std::string name(name_word.value_or("reboot-ack"));
  const auto type = find_info_message(name);
  if (!type)
    co_return warned_line(fmt::format("unknown {} message type: {}. Use `msgs`.", is_ack ? "ACK" : "INFO", name));
  auto payload = parse_payload_hex(is_ack ? l.words.next().value_or("00") : l.words.next());
  if (!payload) co_return fail(std::move(payload.error()));
  json params{{"payload_hex", core::hex::encode(*payload)}, {"type", *type}};
  auto r = co_await rpc("ondrel.send_info", std::move(params), seconds(5));
  if (!r) co_return std::unexpected(r.error());
  auto frame = build_info_frame(*type, *payload);
  if (!frame) co_return fail(std::move(frame.error()));
  app::output::info(describe_info_frame("INFO_TX", *frame));
  if (!is_ack)
    if (const auto* row = info_message_by_id(*type); row && row->ack)
      app::output::print_dim_str(fmt::format(
          "daemon sent packet; watch `zentravoke ble events --filter info_rx` for 0x{:02x} ACK", *row->ack));
  co_return Continue{};
}

asio::awaitable<Outcome> daemon_word_method(const Line& l, DaemonSession& s) {
  co_return co_await run_word_method(l.command, l.words, s);
}

constexpr DaemonRow daemon_rows_before_hid[] = {
    {"wait", daemon_wait},
    {"recv", daemon_recv},
    {"diag", daemon_diag},
    {"diagnostics", daemon_diag, InHelp::alias},
    {"voice", daemon_voice},
    {"status", daemon_status},
};
constexpr DaemonRow daemon_rows_after_hid[] = {
    {"mode", daemon_mode},
    {"info", daemon_send_info},
    {"req", daemon_send_info, InHelp::alias},
    {"send-req", daemon_send_info, InHelp::alias},
    {"ack", daemon_send_info},
    {"send-ack", daemon_send_info, InHelp::alias},
    {"jc2", daemon_word_method},
    {"macro", daemon_word_method},
};
constexpr auto daemon_rows = with_hid_rows(daemon_rows_before_hid, daemon_hid, daemon_rows_after_hid);

// The daemon's peripheral as the session starts on it: its banner, and the mode it runs.
asio::awaitable<std::expected<DeviceMode, std::string>> daemon_peripheral_mode() {
  auto config = co_await client::call("peripheral.config", std::nullopt, milliseconds(500));
  if (!config) co_return std::unexpected(fmt::format("daemon peripheral.config failed: {}", config.error()));
  auto text_member = [&](std::string_view key) -> std::optional<std::string> {
    if (config->is_object())
      if (auto it = config->find(key); it != config->end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  };
  app::output::print_dim_str(
      fmt::format("[daemon] bound to {} ({}), advertising as {}", text_member("device_id").value_or("?"),
                  text_member("device_mode").value_or("?"), text_member("advertised_uuid").value_or("?")));
  const std::string mode_text = text_member("device_mode").value_or("kbm");
  auto mode = DeviceMode::parse(mode_text);
  if (!mode) co_return std::unexpected(fmt::format("invalid --mode: {} (expected kbm|nspro|xbox360)", mode_text));
  co_return *mode;
}

// The daemon event watcher beside the loop, from its start until `end` (which cancels it and
// waits until it is done).
class EventWatch {
 public:
  using Watch = std::function<asio::awaitable<void>(std::shared_ptr<std::atomic<bool>>)>;
  EventWatch(const asio::any_io_executor& ex, const Watch& watch, std::shared_ptr<std::atomic<bool>> prompt)
      : stop_(std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max())),
        done_(std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max())),
        watching_(static_cast<bool>(watch)) {
    if (!watching_) return;
    auto run = [](Watch w, std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<asio::steady_timer> stop,
                  std::shared_ptr<asio::steady_timer> done) -> asio::awaitable<void> {
      using namespace asio::experimental::awaitable_operators;
      co_await (w(flag) || stop->async_wait(core::use_nothrow));
      done->cancel();
    };
    asio::co_spawn(ex, run(watch, std::move(prompt), stop_, done_), asio::detached);
  }
  asio::awaitable<void> end() {
    if (!watching_) co_return;
    watching_ = false;
    stop_->cancel();
    co_await done_->async_wait(core::use_nothrow);
  }

 private:
  std::shared_ptr<asio::steady_timer> stop_, done_;
  bool watching_;
};

// What the session's loops share: the session, the hooks and the watcher.
struct DaemonLoop {
  DaemonSession& session;
  const DaemonLoopHooks& hooks;
  EventWatch& watch;
  std::atomic<bool>& prompt;

  asio::awaitable<void> voice_off() {
    if (session.voice) co_await session.voice->stop_on_exit(session.mode);
  }
  // The end of the session: voice mode off, then the watcher.
  asio::awaitable<void> close() {
    co_await voice_off();
    co_await watch.end();
  }
};

asio::awaitable<std::expected<void, std::string>> run_daemon_batch(DaemonLoop& loop, const std::string& path) {
  auto text = read_batch_file(path);
  if (!text) {
    co_await loop.watch.end();
    co_return std::unexpected(text.error().message);
  }
  auto executor = daemon_executor(loop.session);
  std::function<void(std::string_view)> log;
  if (loop.hooks.log_line) log = [&](std::string_view l) { loop.hooks.log_line(fmt::format("(daemon)> {}", l)); };
  auto result = co_await run_batch(*executor, *text, SessionKind::daemon, log);
  co_await loop.close();
  app::output::print_dim_str("Batch complete; daemon remains running.");
  if (auto failure = result.failure()) co_return std::unexpected(std::move(*failure));
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> run_daemon_prompt(DaemonLoop& loop) {
  if (!loop.hooks.reader) {
    co_await loop.watch.end();
    co_return std::unexpected(std::string("no line editor for the interactive session"));
  }
  {
    std::string_view help = session_help_text();
    help.remove_suffix(1);
    app::output::write_line_stdout(help);
  }
  auto executor = daemon_executor(loop.session);
  for (;;) {
    loop.prompt.store(true);
    auto read = co_await loop.hooks.reader->read_line("(daemon)> ");
    loop.prompt.store(false);
    if (!read) {
      co_await loop.watch.end();
      co_return std::unexpected(std::move(read.error()));
    }
    if (read->kind == ReadLine::Kind::interrupted || read->kind == ReadLine::Kind::end_of_input) break;
    if (read->kind == ReadLine::Kind::error) {
      // The session ends as a failure, and voice mode does not stay on behind it.
      co_await loop.close();
      co_return std::unexpected(fmt::format("readline error: {}", read->text));
    }
    const std::string line(core::trim(read->text));
    if (line.empty() || line.starts_with('#')) continue;
    auto scope = co_await core::LineScope::open();
    if (loop.hooks.log_line) loop.hooks.log_line(fmt::format("(daemon)> {}", line));
    loop.hooks.reader->add_history(line);
    auto outcome = co_await run_line(*executor, line, SessionKind::daemon, std::move(scope));
    if (outcome && std::holds_alternative<Quit>(*outcome)) break;
  }
  co_await loop.close();
  app::output::print_dim_str("bye (daemon keeps running).");
  co_return std::expected<void, std::string>{};
}

}  // namespace

asio::awaitable<LineResult<LineOutcome>> execute_daemon_line(std::string line, DaemonSession& s) {
  co_return co_await execute_line<DaemonSession>(daemon_rows, std::move(line), s);
}

std::vector<std::string_view> daemon_help_words() { return help_words<DaemonSession>(daemon_rows); }

asio::awaitable<std::expected<void, std::string>> run_daemon_session(const SessionArgs& args, DaemonLoopHooks hooks) {
  auto mode = co_await daemon_peripheral_mode();
  if (!mode) co_return std::unexpected(std::move(mode.error()));
  DaemonSession session{*mode, hooks.voice};
  auto prompt = std::make_shared<std::atomic<bool>>(false);
  EventWatch watch(co_await asio::this_coro::executor, hooks.watch_events, prompt);
  DaemonLoop loop{session, hooks, watch, *prompt};
  if (args.batch) co_return co_await run_daemon_batch(loop, *args.batch);
  co_return co_await run_daemon_prompt(loop);
}

}  // namespace zv::cli::commands::ble::session
