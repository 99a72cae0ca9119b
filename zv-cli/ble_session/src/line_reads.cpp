#include <zv/cli/ble_session/line_reads.hpp>

#include <cstdio>

#include <zv/core/async.hpp>

namespace zv::cli::commands::ble::session {

std::expected<LineEditorPtr, std::string> create_line_editor() {
  auto editor = platform::LineEditor::create("zentravoke");
  if (!editor) return std::unexpected(editor.error());
  auto handle = std::make_shared<LineEditorHandle>();
  handle->editor = std::move(*editor);
  return handle;
}

asio::awaitable<LineRead> read_session_line(std::string prompt, LineEditorPtr editor) {
  // What the last line printed is out before the prompt asks for the next one, also when
  // standard output is a pipe or a file (which the C library would hold back in its buffer).
  std::fflush(stdout);
  auto job = [prompt, editor] {
    std::lock_guard lk(editor->lock);
    return editor->editor->read_line(prompt);
  };
  auto r = co_await core::run_blocking(std::move(job));
  if (!r) {
    LineRead failed{std::unexpected(platform::LineReadError{platform::LineReadError::Kind::other, r.error().message()}),
                    true};
    co_return failed;
  }
  co_return LineRead{std::move(*r), false};
}

void add_history(const LineEditorPtr& editor, std::string_view line) {
  std::lock_guard lk(editor->lock);
  editor->editor->add_history(line);
}

}  // namespace zv::cli::commands::ble::session
