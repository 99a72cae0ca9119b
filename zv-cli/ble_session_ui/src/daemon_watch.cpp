#include <zv/cli/ble_session_ui/daemon_watch.hpp>
#include <zv/cli/ble_session_ui/entry.hpp>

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
#include <zv/cli/ble_session/executor.hpp>
#include <zv/cli/ble_session_ui/feeds.hpp>
#include <zv/cli/ble_session_ui/line_reads.hpp>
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
  // The line loop ends the watch by cancelling it as the session closes: that is no failure.
  const bool cancelled = co_await core::cancellation_requested();
  if (!r && !cancelled)
    print_line_logged("[daemon] JC2 family auto-watch unavailable: " + r.error(), at_prompt, daemon_prompt);
}

namespace {

// The line editor as the daemon-backed loop reads it.
class EditorReader final : public LineReader {
 public:
  explicit EditorReader(LineEditorPtr editor) : editor_(std::move(editor)) {}
  asio::awaitable<std::expected<ReadLine, std::string>> read_line(std::string prompt) override {
    auto read = co_await read_session_line(std::move(prompt), editor_);
    if (read.job_failed) co_return std::unexpected(read.result.error().text);
    if (read.result) co_return ReadLine{ReadLine::Kind::line, std::move(*read.result)};
    switch (read.result.error().kind) {
      case platform::LineReadError::Kind::interrupted:
        co_return ReadLine{ReadLine::Kind::interrupted, {}};
      case platform::LineReadError::Kind::eof:
        co_return ReadLine{ReadLine::Kind::end_of_input, {}};
      default:
        co_return ReadLine{ReadLine::Kind::error, read.result.error().text};
    }
  }
  void add_history(std::string line) override { session::add_history(editor_, line); }

 private:
  LineEditorPtr editor_;
};

}  // namespace

asio::awaitable<common::CmdResult<void>> run_daemon_repl(SessionArgs args) {
  DaemonLoopHooks hooks;
  if (!args.batch) {
    auto editor = create_line_editor();
    if (!editor) co_return common::CmdResult<void>(std::unexpected(plain(editor.error())));
    hooks.reader = std::make_shared<EditorReader>(std::move(*editor));
  }
  hooks.watch_events = [](std::shared_ptr<std::atomic<bool>> flag) { return daemon_event_watch(std::move(flag)); };
  hooks.log_line = [](std::string_view line) { SessionLog::write_line(line); };
  hooks.voice = make_voice_control();
  auto r = co_await run_daemon_session(args, std::move(hooks));
  if (!r) co_return common::CmdResult<void>(std::unexpected(plain(r.error())));
  co_return common::CmdResult<void>{};
}

}  // namespace zv::cli::commands::ble::session
