#include <zv/cli/ble_session_ui/daemon_watch.hpp>

#include <fmt/format.h>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/reports.hpp>
#include <zv/cli/ble_session_ui/feeds.hpp>
#include <zv/cli/ble_session_ui/help.hpp>
#include <zv/cli/ble_session_ui/line_reads.hpp>
#include <zv/cli/ble_session_ui/local.hpp>
#include <zv/core/async.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::session {
namespace client = zv::ble_daemon::client;
namespace out = zv::cli::output;
using common::plain;
using nlohmann::json;

namespace {
constexpr std::string_view daemon_prompt = "(daemon)> ";

// One line from the socket (without its line end), nothing at the end of the stream, or the
// read error's text.
asio::awaitable<std::expected<std::optional<std::string>, std::string>> next_line(client::Socket& s, std::string& buf) {
  using R = std::expected<std::optional<std::string>, std::string>;
  auto [ec, n] = co_await asio::async_read_until(s, asio::dynamic_buffer(buf), '\n', core::use_nothrow);
  if (ec) {
    if (ec == asio::error::eof) {
      if (buf.empty()) co_return R(std::nullopt);
      std::string last = std::move(buf);
      buf.clear();
      co_return R(std::move(last));
    }
    co_return R(std::unexpected(ec.message()));
  }
  std::string line = buf.substr(0, n - 1);
  buf.erase(0, n);
  if (line.ends_with('\r')) line.pop_back();
  if (!core::is_valid_utf8(line)) co_return R(std::unexpected(std::string("stream did not contain valid UTF-8")));
  co_return R(std::move(line));
}

asio::awaitable<std::expected<void, std::string>> watch(const PromptFlag& at_prompt) {
  using R = std::expected<void, std::string>;
  auto socket = co_await client::open();
  if (!socket) co_return R(std::unexpected(socket.error()));
  const std::string subscribe = "{\"jsonrpc\":\"2.0\",\"method\":\"events.subscribe\",\"id\":1}\n";
  auto [wec, wn] = co_await asio::async_write(*socket, asio::buffer(subscribe), core::use_nothrow);
  if (wec) co_return R(std::unexpected(wec.message()));
  std::string buf;
  auto first = co_await next_line(*socket, buf);
  if (!first) co_return R(std::unexpected(first.error()));
  if (!*first) co_return R(std::unexpected(std::string("daemon closed before events.subscribe ACK")));
  auto reply = zv::ble_daemon::rpc::read_response(**first);
  if (!reply) co_return R(std::unexpected(reply.error().message()));
  if (reply->error)
    co_return R(
        std::unexpected(fmt::format("events.subscribe rejected: {} ({})", reply->error->message, reply->error->code)));
  for (;;) {
    auto line = co_await next_line(*socket, buf);
    if (!line) co_return R(std::unexpected(line.error()));
    if (!*line) co_return R{};
    const std::string trimmed(core::trim(**line));
    SessionLog::write_line("[daemon-event] " + trimmed);
    auto value = json::parse(trimmed, nullptr, false);
    if (value.is_discarded()) continue;
    auto side = jc2_connected_side(value);
    if (!side) continue;
    json params = {{"args", json::array()}, {"sub", "family"}};
    auto family = co_await client::call("peripheral.jc2", std::move(params), std::chrono::seconds(5));
    std::string text;
    if (!family)
      text = fmt::format("JC2 {} connected: family query failed: {}", *side, family.error());
    else
      text = format_family_report_json(*side, *family)
                 .value_or(fmt::format("JC2 {} connected: family response missing", *side));
    print_line_logged(text, at_prompt, daemon_prompt);
  }
}

}  // namespace

asio::awaitable<void> daemon_event_watch(PromptFlag at_prompt) {
  auto r = co_await watch(at_prompt);
  if (!r) print_line_logged("[daemon] JC2 family auto-watch unavailable: " + r.error(), at_prompt, daemon_prompt);
}

asio::awaitable<common::CmdResult<void>> run_daemon_repl(SessionArgs args) {
  using R = common::CmdResult<void>;
  auto config = co_await client::call("peripheral.config", std::nullopt, std::chrono::milliseconds(500));
  if (!config) co_return R(std::unexpected(plain("daemon peripheral.config failed: " + config.error())));
  auto text_of = [&](const char* key) {
    auto it = config->find(key);
    return it != config->end() && it->is_string() ? it->get<std::string>() : (it != config->end() ? it->dump() : "?");
  };
  out::write_line_stdout(fmt::format("[daemon] bound to {} ({}), advertising as {}", text_of("device_id"),
                                     text_of("device_mode"), text_of("advertised_uuid")));
  auto at_prompt = make_prompt_flag();
  TaskGroup tasks(co_await asio::this_coro::executor);
  tasks.spawn(daemon_event_watch(at_prompt));
  // Lines go to the daemon through the daemon-mode executor; this loop answers the session's
  // own words.
  auto run_line = [](const std::string& line) -> std::optional<R> {
    const auto words = core::split_whitespace(line);
    const std::string_view first = words.empty() ? std::string_view{} : words[0];
    if (first == "quit" || first == "exit") return std::nullopt;
    if (first == "help" || first == "ble-commands") {
      print_command_help();
      return R{};
    }
    return R(std::unexpected(plain("unknown session command: " + line)));
  };
  R result{};
  if (args.batch) {
    auto text = read_batch_file(*args.batch);
    if (!text)
      result = std::unexpected(text.error());
    else {
      for (const auto& line : session_lines(*text)) {
        out::info("> " + line);
        SessionLog::write_line("> " + line);
        auto r = run_line(line);
        if (!r) break;
        if (!*r) {
          result = std::move(*r);
          break;
        }
      }
      if (result) out::print_dim_str("Batch complete; daemon remains running.");
    }
  } else {
    auto editor = create_line_editor();
    if (!editor)
      result = std::unexpected(plain(editor.error()));
    else {
      for (;;) {
        at_prompt->store(true);
        auto read = co_await read_daemon_line(*editor);
        at_prompt->store(false);
        if (!read.result) {
          if (read.result.error().kind == platform::LineReadError::Kind::other)
            out::error_owned("readline error: " + read.result.error().text);
          break;
        }
        const std::string line(core::trim(*read.result));
        if (line.empty() || line.starts_with('#')) continue;
        SessionLog::write_line("> " + line);
        add_history(*editor, line);
        auto r = run_line(line);
        if (!r) break;
        if (!*r) out::error_owned(r->error().message);
      }
      out::print_dim_str("bye (daemon keeps running).");
    }
  }
  tasks.abort_all();
  co_await tasks.wait_all(std::chrono::seconds(1));
  co_return result;
}

}  // namespace zv::cli::commands::ble::session
