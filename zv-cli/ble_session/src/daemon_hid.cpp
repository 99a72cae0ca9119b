// Typed HID input of the daemon-backed session: each line is one call of the daemon's `hid.*`
// methods, which press, hold and release on the adapter's side.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/output.hpp>

#include "hid_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

using nlohmann::json;

// A failed call is the line's failure, with the client's text.
asio::awaitable<LineResult<json>> hid_call(std::string method, json params) {
  auto r = co_await zv::ble_daemon::client::call(std::move(method), std::move(params), std::chrono::seconds(5));
  if (!r) co_return fail(std::move(r.error()));
  co_return std::move(*r);
}

// The call, then the line's dim line.
asio::awaitable<Done> hid_sent(std::string method, json params, std::string done_line) {
  auto r = co_await hid_call(std::move(method), std::move(params));
  if (!r) co_return std::unexpected(r.error());
  app::output::print_dim_str(done_line);
  co_return Done{};
}

asio::awaitable<Done> daemon_key(std::string_view, WordCursor& words, DaemonSession&) {
  auto line = read_key(words.rest(), SessionKind::daemon);
  if (!line) co_return warned(line.error());
  json params{{"keys", line->keys}, {"modifiers", line->modifiers}};
  co_return co_await hid_sent("hid.kbm", std::move(params), "sent key");
}

asio::awaitable<Done> daemon_text(std::string_view typed, WordCursor&, DaemonSession&) {
  json params{{"text", read_text(typed).text}};
  auto r = co_await hid_call("hid.kbm", std::move(params));
  if (!r) co_return std::unexpected(r.error());
  std::uint64_t typed_chars = 0;
  if (r->is_object() && r->contains("typed_chars") && (*r)["typed_chars"].is_number_unsigned())
    typed_chars = (*r)["typed_chars"].get<std::uint64_t>();
  app::output::print_dim_str(fmt::format("typed {} chars", typed_chars));
  co_return Done{};
}

asio::awaitable<Done> daemon_mouse(std::string_view, WordCursor& words, DaemonSession&) {
  auto line = read_mouse(words.rest());
  if (!line) co_return warned(line.error());
  json params;
  switch (line->action) {
    case MouseLine::Action::move:
      params = json{{"mouse_dx", line->dx}, {"mouse_dy", line->dy}};
      break;
    case MouseLine::Action::click:
      // The daemon names the button itself.
      params = json{{"mouse_button", line->button}};
      break;
    case MouseLine::Action::scroll:
      params = json{{"mouse_scroll", line->wheel}};
      break;
  }
  co_return co_await hid_sent("hid.kbm", std::move(params), fmt::format("mouse {}", action_word(line->action)));
}

asio::awaitable<Done> daemon_nspro(std::string_view, WordCursor& words, DaemonSession&) {
  auto line = read_nspro(words.rest(), SessionKind::daemon);
  if (!line) co_return warned(line.error());
  json params{{"buttons", json::array({line->word})}, {"hold_ms", line->hold_ms}};
  co_return co_await hid_sent("hid.nspro", std::move(params),
                              fmt::format("nspro {} hold={}ms", line->word, line->hold_ms));
}

asio::awaitable<Done> daemon_xbox(std::string_view, WordCursor& words, DaemonSession&) {
  auto line = read_xbox(words.rest(), SessionKind::daemon);
  if (!line) co_return warned(line.error());
  json params{{"buttons", json::array({line->word})}};
  co_return co_await hid_sent("hid.xbox", std::move(params), fmt::format("xbox {}", line->word));
}

constexpr HidRow<DaemonSession> daemon_hid_rows[] = {
    {"key", daemon_key}, {"text", daemon_text}, {"mouse", daemon_mouse}, {"nspro", daemon_nspro}, {"xbox", daemon_xbox},
};

}  // namespace

asio::awaitable<Outcome> run_daemon_hid_command(std::string_view command, std::string_view line, WordCursor& words,
                                                DaemonSession& s) {
  auto done = co_await run_hid_row(daemon_hid_rows, command, line, words, s);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Continue{};
}

}  // namespace zv::cli::commands::ble::session
