#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/core/async.hpp>
#include <zv/core/text.hpp>

#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

// The shortest decimal form that reads back as the same number.
std::string shortest(double v) { return fmt::format("{}", v); }

}  // namespace

Done warned(std::string_view text) {
  output::warn(text);
  return Done{};
}

Outcome warned_line(std::string_view text) {
  output::warn(text);
  return Continue{};
}

Done warned_with_usage(std::string_view message, std::string_view usage) {
  output::warn(message);
  return warned(usage);
}

asio::awaitable<void> pause_seconds(std::optional<std::string_view> word) {
  const std::string text(word.value_or("1"));
  double secs = 1.0;
  {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!text.empty() && text.front() == '+') ++first;
    double v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc{} && end == last && (first == text.data() || (text.size() > 1 && text[1] != '-'))) secs = v;
  }
  // Saturating conversion: fractions of a millisecond dropped, negative and NaN give no pause.
  const double ms = secs * 1000.0;
  std::uint64_t pause = 0;
  if (std::isnan(ms) || ms <= 0)
    pause = 0;
  else if (ms >= 18446744073709551615.0)
    pause = std::numeric_limits<std::uint64_t>::max();
  else
    pause = static_cast<std::uint64_t>(ms);
  if (pause > 0) {
    asio::steady_timer t(co_await asio::this_coro::executor);
    t.expires_at(core::saturating_deadline(std::chrono::duration<long double, std::milli>(pause)));
    co_await t.async_wait(core::use_nothrow);
  }
  output::print_dim_str(fmt::format("waited {}s", shortest(secs)));
}

asio::awaitable<LineResult<LineOutcome>> execute_local_line(std::string line, LocalSession& s) {
  const auto all = split_words(line);
  if (all.empty()) co_return Continue{};
  const std::string cmd = core::to_ascii_lowercase(all[0]);
  WordCursor words(all);

  if (auto common = run_common_line(cmd)) co_return std::move(*common);
  if (cmd == "wait") {
    auto w = words.next();
    if (w && core::to_ascii_lowercase(*w) == "ready") {
      std::optional<DeviceMode> mode;
      if (auto m = words.next()) {
        if (auto parsed = DeviceMode::parse(*m)) mode = *parsed;
      }
      co_await wait_ondrel_ready(s.peripheral, s.bounds.ready, mode.value_or(s.mode));
      co_return Continue{};
    }
    co_await pause_seconds(w);
    co_return Continue{};
  }
  if (cmd == "handshake") {
    output::warn(
        "live handshake can change the Ondrel BLE role. If Ondrel is advertising, restart this session with "
        "--device-id to run the auto-handshake path.");
    co_return Continue{};
  }
  if (cmd == "voice") {
    output::warn(
        "voice mode requires the BLE daemon path. Start `zentravoke ble daemon start ...`, then run `zentravoke ble "
        "session` again.");
    std::string_view text = voice_help_text();
    text.remove_suffix(1);
    output::write_line_stdout(text);
    co_return Continue{};
  }
  auto done = [](Done r) -> Outcome {
    if (!r) return std::unexpected(std::move(r.error()));
    return Continue{};
  };
  if (cmd == "key" || cmd == "text" || cmd == "mouse" || cmd == "nspro" || cmd == "xbox")
    co_return done(co_await run_hid_command(cmd, line, words, s));
  if (cmd == "mode" || cmd == "reboot" || cmd == "switch") co_return co_await run_mode_command(cmd, words, s);
  if (cmd == "status") co_return done(co_await run_status(s));
  if (cmd == "capabilities" || cmd == "caps") co_return done(co_await run_capabilities(s));
  if (cmd == "diag" || cmd == "diagnostics") co_return done(co_await run_diag(words, s));
  if (cmd == "info" || cmd == "req" || cmd == "send-req") co_return done(co_await run_info(words, s));
  if (cmd == "ack" || cmd == "send-ack") co_return done(co_await run_ack(words, s));
  if (cmd == "recv") co_return done(co_await run_recv(words, s));
  if (cmd == "jc2") {
    const std::string sub(words.next().value_or(""));
    co_return done(co_await run_jc2_word(sub, words, s));
  }
  if (cmd == "macro") {
    const std::string sub(words.next().value_or(""));
    co_return done(co_await run_macro_command(sub, words, s));
  }
  if (cmd == "dfu") {
    auto r = co_await run_dfu_command(words, s);
    if (!r) co_return std::unexpected(std::move(r.error()));
    if (*r) co_return Flash{std::move(**r)};
    co_return Continue{};
  }
  co_return fail(fmt::format("unknown command: {} (try 'help')", all[0]));
}

}  // namespace zv::cli::commands::ble::session
