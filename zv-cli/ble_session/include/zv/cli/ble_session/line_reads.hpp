#pragma once
// Reading command lines with the line editor on the blocking pool, one read at a time, while
// the session's other tasks go on.

// A standard header before Asio: every file must see the same library configuration.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/platform/line_editor.hpp>

namespace zv::cli::commands::ble::session {

struct LineEditorHandle {
  std::unique_ptr<platform::LineEditor> editor;
  std::mutex lock;  // held by a read for its whole length
};
using LineEditorPtr = std::shared_ptr<LineEditorHandle>;

// The editor, or its set-up error text.
std::expected<LineEditorPtr, std::string> create_line_editor();

// A line, or the editor's error; a failure of the blocking job itself is an `other` error whose
// text starts with "task ".
struct LineRead {
  std::expected<std::string, platform::LineReadError> result;
  bool job_failed = false;
};
asio::awaitable<LineRead> read_session_line(std::string prompt, LineEditorPtr editor);
inline asio::awaitable<LineRead> read_daemon_line(LineEditorPtr editor) {
  return read_session_line("(daemon)> ", std::move(editor));
}
inline asio::awaitable<LineRead> read_dfu_line(LineEditorPtr editor) {
  return read_session_line("dfu> ", std::move(editor));
}
void add_history(const LineEditorPtr& editor, std::string_view line);

}  // namespace zv::cli::commands::ble::session
