#include <zv/cli/ble_session/daemon_watch.hpp>
#include <zv/cli/ble_session/entry.hpp>

#include <fmt/format.h>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/cli/ble_session/feeds.hpp>
#include <zv/cli/ble_session/line_reads.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/core/async.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::session {
namespace client = zv::ble_daemon::client;
namespace out = zv::cli::app::output;
using link::plain;
using nlohmann::json;

namespace {
constexpr std::string_view daemon_prompt = "(daemon)> ";

asio::awaitable<std::expected<void, std::string>> watch(const PromptFlag& at_prompt) {
  using R = std::expected<void, std::string>;
  auto subscription = co_await client::subscribe("daemon closed before events.subscribe ACK");
  if (!subscription) co_return R(std::unexpected(subscription.error()));
  for (;;) {
    auto line = co_await subscription->next();
    if (!line) co_return R(std::unexpected(line.error()));
    if (!*line) co_return R{};
    if (!core::is_valid_utf8(**line)) co_return R(std::unexpected(std::string("stream did not contain valid UTF-8")));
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
      case platform::LineReadError::Kind::other:
        break;
    }
    co_return ReadLine{ReadLine::Kind::error, read.result.error().text};
  }
  void add_history(std::string line) override { session::add_history(editor_, line); }

 private:
  LineEditorPtr editor_;
};

}  // namespace

asio::awaitable<link::CmdResult<void>> run_daemon_repl(SessionArgs args, std::shared_ptr<VoiceControl> voice) {
  DaemonLoopHooks hooks;
  if (!args.batch) {
    auto editor = create_line_editor();
    if (!editor) co_return link::CmdResult<void>(std::unexpected(plain(editor.error())));
    hooks.reader = std::make_shared<EditorReader>(std::move(*editor));
  }
  hooks.watch_events = [](std::shared_ptr<std::atomic<bool>> flag) { return daemon_event_watch(std::move(flag)); };
  hooks.log_line = [](std::string_view line) { SessionLog::write_line(line); };
  hooks.voice = std::move(voice);
  auto r = co_await run_daemon_session(args, std::move(hooks));
  if (!r) co_return link::CmdResult<void>(std::unexpected(plain(r.error())));
  co_return link::CmdResult<void>{};
}

}  // namespace zv::cli::commands::ble::session
