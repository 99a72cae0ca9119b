// The daemon-backed session: every line a JSON-RPC call to the BLE daemon that holds the
// adapter, and the loop that reads the lines.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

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
#include <zv/cli/device_common/reports.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/voice/control.hpp>

#include "hid_commands.hpp"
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
    output::warn("jc2 monitor is local BLE session only; stop the daemon or start a local session to stream input.");
    co_return Continue{};
  }
  std::string method = jc2 ? "peripheral.jc2" : "peripheral.macro";
  json params{{"args", string_array(words.rest())}, {"current_mode", device_mode_name(s.mode)}, {"sub", sub}};
  auto r = co_await client::call(std::move(method), std::move(params), seconds(30));
  if (!r) co_return fail(fmt::format("{} {} failed: {}", cmd, sub, r.error()));
  if (jc2 && sub == "family") {
    if (auto text = format_family_report(*r)) {
      output::info(*text);
      co_return Continue{};
    }
  }
  output::print_json_value(*r);
  co_return Continue{};
}

}  // namespace

asio::awaitable<LineResult<LineOutcome>> execute_daemon_line(std::string line, DaemonSession& s) {
  const auto all = split_words(line);
  if (all.empty()) co_return Continue{};
  const std::string cmd = core::to_ascii_lowercase(all[0]);
  WordCursor words(all);

  if (auto common = run_common_line(cmd)) co_return std::move(*common);
  if (cmd == "wait") {
    co_await pause_seconds(words.next());
    co_return Continue{};
  }
  if (cmd == "recv") {
    output::warn("recv is local-session only. In daemon mode use: zentravoke ble events --filter info_rx");
    co_return Continue{};
  }
  if (cmd == "diag" || cmd == "diagnostics") {
    output::warn(
        "diag flash/ram/text requires a direct BLE session so the CLI can wait for replayed events/chunks and the "
        "final "
        "0x93 ACK. Stop the BLE daemon first, then run `zentravoke ble session ...`.");
    co_return Continue{};
  }
  if (cmd == "voice") {
    if (!s.voice) co_return fail("voice mode is not available in this session");
    auto r = co_await s.voice->handle(line, s.mode);
    if (!r) co_return fail(std::move(r.error()));
    co_return Continue{};
  }
  if (cmd == "status") {
    auto r = co_await rpc("status", std::nullopt, seconds(5));
    if (!r) co_return std::unexpected(r.error());
    output::print_json_value(*r);
    co_return Continue{};
  }
  if (hid_mode_rule(cmd)) co_return co_await run_daemon_hid_command(cmd, line, words, s);
  if (cmd == "mode") {
    const auto w = words.next();
    std::optional<DeviceMode> mode;
    if (w)
      if (auto m = DeviceMode::parse(*w)) mode = *m;
    if (!mode) co_return warned_line("usage: mode <kbm|nspro|xbox360>");
    if (*mode == s.mode) {
      output::info(fmt::format("Already in {} mode.", device_mode_name(*mode)));
      co_return Continue{};
    }
    json params{{"mode", device_mode_name(*mode)}};
    auto r = co_await rpc("peripheral.set_mode", std::move(params), seconds(5));
    if (!r) co_return std::unexpected(r.error());
    output::info(fmt::format("Sent DEVICE_TYPE_WRITE_REQ → {} (Ondrel will reboot)", device_mode_name(*mode)));
    s.mode = *mode;
    if (s.voice && *mode != DeviceMode::Kbm) s.voice->follow_mode(*mode);
    co_return Continue{};
  }
  if (cmd == "info" || cmd == "req" || cmd == "send-req" || cmd == "ack" || cmd == "send-ack") {
    const bool is_ack = cmd == "ack" || cmd == "send-ack";
    const auto name_word = words.next();
    if (!is_ack && !name_word) co_return warned_line("usage: info <name|0xNN> [payload-hex]");
    const std::string name(name_word.value_or("reboot-ack"));
    const auto type = find_info_message(name);
    if (!type)
      co_return warned_line(fmt::format("unknown {} message type: {}. Use `msgs`.", is_ack ? "ACK" : "INFO", name));
    auto payload = parse_payload_hex(is_ack ? words.next().value_or("00") : words.next());
    if (!payload) co_return fail(std::move(payload.error()));
    json params{{"payload_hex", core::hex::encode(*payload)}, {"type", *type}};
    auto r = co_await rpc("ondrel.send_info", std::move(params), seconds(5));
    if (!r) co_return std::unexpected(r.error());
    auto frame = build_info_frame(*type, *payload);
    if (!frame) co_return fail(std::move(frame.error()));
    output::info(describe_info_frame("INFO_TX", *frame));
    if (!is_ack)
      if (const auto* row = info_message_by_id(*type); row && row->ack)
        output::print_dim_str(fmt::format(
            "daemon sent packet; watch `zentravoke ble events --filter info_rx` for 0x{:02x} ACK", *row->ack));
    co_return Continue{};
  }
  if (cmd == "jc2" || cmd == "macro") co_return co_await run_word_method(cmd, words, s);
  co_return fail(fmt::format("unknown command: {} (try 'help')", all[0]));
}

asio::awaitable<std::expected<void, std::string>> run_daemon_session(const SessionArgs& args, DaemonLoopHooks hooks) {
  auto config = co_await client::call("peripheral.config", std::nullopt, milliseconds(500));
  if (!config) co_return std::unexpected(fmt::format("daemon peripheral.config failed: {}", config.error()));
  auto text_member = [&](std::string_view key) -> std::optional<std::string> {
    if (config->is_object())
      if (auto it = config->find(key); it != config->end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  };
  output::print_dim_str(fmt::format("[daemon] bound to {} ({}), advertising as {}",
                                    text_member("device_id").value_or("?"), text_member("device_mode").value_or("?"),
                                    text_member("advertised_uuid").value_or("?")));
  const std::string mode_text = text_member("device_mode").value_or("kbm");
  auto mode = DeviceMode::parse(mode_text);
  if (!mode) co_return std::unexpected(fmt::format("invalid --mode: {} (expected kbm|nspro|xbox360)", mode_text));
  DaemonSession session{*mode, hooks.voice};
  auto prompt = std::make_shared<std::atomic<bool>>(false);

  // The watcher runs beside the loop until the loop ends; then it is cancelled.
  auto ex = co_await asio::this_coro::executor;
  auto stop_watcher = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
  auto watcher_done = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
  bool watching = false;
  if (hooks.watch_events) {
    using namespace asio::experimental::awaitable_operators;
    watching = true;
    auto run = [](std::function<asio::awaitable<void>(std::shared_ptr<std::atomic<bool>>)> watch,
                  std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<asio::steady_timer> stop,
                  std::shared_ptr<asio::steady_timer> done) -> asio::awaitable<void> {
      co_await (watch(flag) || stop->async_wait(core::use_nothrow));
      done->cancel();
    };
    asio::co_spawn(ex, run(hooks.watch_events, prompt, stop_watcher, watcher_done), asio::detached);
  }
  auto end_watcher = [&]() -> asio::awaitable<void> {
    if (!watching) co_return;
    watching = false;
    stop_watcher->cancel();
    co_await watcher_done->async_wait(core::use_nothrow);
  };
  auto voice_off = [&]() -> asio::awaitable<void> {
    if (session.voice) co_await session.voice->stop_on_exit(session.mode);
  };
  if (args.batch) {
    auto read = [path = *args.batch]() -> std::expected<std::string, std::string> {
      std::ifstream in(path, std::ios::binary);
      if (!in) return std::unexpected(std::string(std::strerror(errno)));
      // A batch is a page of typed lines; a bound keeps /dev/zero and the like out.
      constexpr std::size_t limit = 1 << 20;
      std::string text(limit + 1, '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
      if (static_cast<std::size_t>(in.gcount()) > limit)
        return std::unexpected(std::string("file is larger than 1 MiB"));
      text.resize(static_cast<std::size_t>(in.gcount()));
      return text;
    };
    auto text = read();
    if (!text) {
      co_await end_watcher();
      co_return std::unexpected(fmt::format("failed to read batch file {}: {}", *args.batch, text.error()));
    }
    auto executor = daemon_executor(session);
    std::function<void(std::string_view)> log;
    if (hooks.log_line) log = [&](std::string_view l) { hooks.log_line(fmt::format("(daemon)> {}", l)); };
    auto result = co_await run_batch(*executor, *text, SessionKind::daemon, log);
    co_await voice_off();
    co_await end_watcher();
    output::print_dim_str("Batch complete; daemon remains running.");
    if (auto failure = result.failure()) co_return std::unexpected(std::move(*failure));
    co_return std::expected<void, std::string>{};
  }

  if (!hooks.reader) {
    co_await end_watcher();
    co_return std::unexpected(std::string("no line editor for the interactive session"));
  }
  {
    std::string_view help = session_help_text();
    help.remove_suffix(1);
    output::write_line_stdout(help);
  }
  auto executor = daemon_executor(session);
  for (;;) {
    prompt->store(true);
    auto read = co_await hooks.reader->read_line("(daemon)> ");
    prompt->store(false);
    if (!read) {
      co_await end_watcher();
      co_return std::unexpected(std::move(read.error()));
    }
    if (read->kind == ReadLine::Kind::interrupted || read->kind == ReadLine::Kind::end_of_input) break;
    if (read->kind == ReadLine::Kind::error) {
      // The session ends as a failure, and voice mode does not stay on behind it.
      co_await voice_off();
      co_await end_watcher();
      co_return std::unexpected(fmt::format("readline error: {}", read->text));
    }
    const std::string line(core::trim(read->text));
    if (line.empty() || line.starts_with('#')) continue;
    if (hooks.log_line) hooks.log_line(fmt::format("(daemon)> {}", line));
    hooks.reader->add_history(line);
    auto outcome = co_await run_line(*executor, line, SessionKind::daemon);
    if (outcome && std::holds_alternative<Quit>(*outcome)) break;
  }
  co_await voice_off();
  co_await end_watcher();
  output::print_dim_str("bye (daemon keeps running).");
  co_return std::expected<void, std::string>{};
}

}  // namespace zv::cli::commands::ble::session
