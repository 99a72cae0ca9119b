#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/cli/ble_session/info_queries.hpp>
#include <zv/core/async.hpp>
#include <zv/core/text.hpp>

#include "line_rows.hpp"
#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

// The shortest decimal form that reads back as the same number.
std::string shortest(double v) { return fmt::format("{}", v); }

}  // namespace

Done warned(std::string_view text) {
  app::output::warn(text);
  return Done{};
}

Outcome warned_line(std::string_view text) {
  app::output::warn(text);
  return Continue{};
}

Done warned_with_usage(std::string_view message, std::string_view usage) {
  app::output::warn(message);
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
  if (pause > 0) co_await core::sleep_until(core::saturating_deadline(std::chrono::duration<long double, std::milli>(pause)));
  // A pause that Ctrl+C cut short did not wait what it says.
  const bool stopped = co_await core::cancellation_requested();
  if (stopped) co_return;
  app::output::print_dim_str(fmt::format("waited {}s", shortest(secs)));
}

namespace {

using LocalRow = LineRow<LocalSession>;

// `wait ready [mode]` waits for the adapter; any other `wait` pauses.
asio::awaitable<Outcome> local_wait(const Line& l, LocalSession& s) {
  auto w = l.words.next();
  if (w && core::to_ascii_lowercase(*w) == "ready") {
    std::optional<DeviceMode> mode;
    if (auto m = l.words.next()) {
      if (auto parsed = DeviceMode::parse(*m)) mode = *parsed;
    }
    co_await wait_ondrel_ready(s.peripheral, s.bounds.ready, mode.value_or(s.mode));
    co_return Continue{};
  }
  co_await pause_seconds(w);
  co_return Continue{};
}

asio::awaitable<Outcome> local_handshake(const Line&, LocalSession&) {
  app::output::warn(
      "live handshake can change the Ondrel BLE role. If Ondrel is advertising, restart this session with "
      "--device-id to run the auto-handshake path.");
  co_return Continue{};
}

asio::awaitable<Outcome> local_voice(const Line&, LocalSession&) {
  app::output::warn(
      "voice mode requires the BLE daemon path. Start `zentravoke ble daemon start ...`, then run `zentravoke ble "
      "session` again.");
  std::string_view text = voice_help_text();
  text.remove_suffix(1);
  app::output::write_line_stdout(text);
  co_return Continue{};
}

asio::awaitable<Outcome> local_hid(const Line& l, LocalSession& s) {
  co_return outcome_of(co_await run_hid_command(l.command, l.typed, l.words, s));
}
asio::awaitable<Outcome> local_mode(const Line& l, LocalSession& s) {
  co_return co_await run_mode_command(l.command, l.words, s);
}
// The INFO queries' words: the row of the command word, its own command or the generic one.
asio::awaitable<Outcome> local_info_query(const Line& l, LocalSession& s) {
  const auto* row = info_query_named(l.command);
  if (!row) co_return fail(fmt::format("unknown command: {} (try 'help')", l.command));
  if (row->run) co_return outcome_of(co_await row->run(s));
  co_return outcome_of(co_await run_info_query(*row, s));
}
asio::awaitable<Outcome> local_diag(const Line& l, LocalSession& s) {
  co_return outcome_of(co_await run_diag(l.words, s));
}
asio::awaitable<Outcome> local_info(const Line& l, LocalSession& s) {
  co_return outcome_of(co_await run_info(l.words, s));
}
asio::awaitable<Outcome> local_ack(const Line& l, LocalSession& s) { co_return outcome_of(co_await run_ack(l.words, s)); }
asio::awaitable<Outcome> local_recv(const Line& l, LocalSession& s) {
  co_return outcome_of(co_await run_recv(l.words, s));
}
asio::awaitable<Outcome> local_jc2(const Line& l, LocalSession& s) {
  const std::string sub(l.words.next().value_or(""));
  co_return outcome_of(co_await run_jc2_word(sub, l.words, s));
}
asio::awaitable<Outcome> local_macro(const Line& l, LocalSession& s) {
  const std::string sub(l.words.next().value_or(""));
  co_return outcome_of(co_await run_macro_command(sub, l.words, s));
}
asio::awaitable<Outcome> local_dfu(const Line& l, LocalSession& s) {
  auto r = co_await run_dfu_command(l.words, s);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (*r) co_return Flash{std::move(**r)};
  co_return Continue{};
}

constexpr LocalRow local_rows_before_hid[] = {
    {"wait", local_wait},
    {"handshake", local_handshake, InHelp::unlisted},
    {"voice", local_voice},
};
constexpr LocalRow local_rows_after_hid[] = {
    {"mode", local_mode},
    {"reboot", local_mode},
    {"switch", local_mode},
};
// One row per INFO query's word, and one per alias.
constexpr auto local_query_rows = [] {
  std::array<LocalRow, info_query_words()> rows{};
  std::size_t i = 0;
  for (const auto& row : info_query_names::rows) {
    rows[i++] = {row.word, local_info_query};
    if (!row.alias.empty()) rows[i++] = {row.alias, local_info_query, InHelp::alias};
  }
  return rows;
}();
constexpr LocalRow local_rows_after_queries[] = {
    {"diag", local_diag},
    {"diagnostics", local_diag, InHelp::alias},
    {"info", local_info},
    {"req", local_info, InHelp::alias},
    {"send-req", local_info, InHelp::alias},
    {"ack", local_ack},
    {"send-ack", local_ack, InHelp::alias},
    {"recv", local_recv},
    {"jc2", local_jc2},
    {"macro", local_macro},
    // The firmware words: `help` names them under `reboot` and `switch`.
    {"dfu", local_dfu, InHelp::unlisted},
};
constexpr auto local_rows =
    with_hid_rows(local_rows_before_hid, local_hid, local_rows_after_hid, local_query_rows, local_rows_after_queries);

}  // namespace

asio::awaitable<LineResult<LineOutcome>> execute_local_line(std::string line, LocalSession& s) {
  co_return co_await execute_line<LocalSession>(local_rows, std::move(line), s);
}

std::vector<std::string_view> local_help_words() { return help_words<LocalSession>(local_rows); }

}  // namespace zv::cli::commands::ble::session
