/*
 * Reads edited lines from the terminal through libedit, with a history and a Ctrl+C that ends the
 * read instead of the process. libedit calls back into static functions, which find their object
 * through the client data set at initialisation, so the object must stay at one address. Each read
 * first records the terminal settings in globals, from which an exit handler can restore them if
 * the process ends in the middle of a read.
 */
#include <zv/platform/line_editor.hpp>

#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <zv/core/standard_streams.hpp>

namespace zv::platform {
namespace {

// The terminal's settings as a read found them, for the process's way out: a process that ends
// while the editor reads (a signal stops the command at the prompt) leaves the terminal as it
// was, not in the editor's mode.
std::atomic<bool> reading{false};
termios before_read{};

void restore_terminal_of_read() {
  // The exchange lets just one caller restore, and only during a read. Its acquire pairs with the
  // release store in read_line, so before_read is seen completely filled.
  if (reading.exchange(false, std::memory_order_acq_rel)) ::tcsetattr(STDIN_FILENO, TCSANOW, &before_read);
}

class EditLine final : public LineEditor {
 public:
  EditLine() = default;
  ~EditLine() override {
    // The editor goes first because it refers to the history. Either may be null after an init
    // that failed halfway.
    if (el_) el_end(el_);
    if (hist_) history_end(hist_);
  }

  std::expected<void, std::string> init(std::string_view program_name) {
    name_ = std::string(program_name);
    // The prompt and the echo go to stderr, which leaves stdout to the program's own output.
    el_ = el_init(name_.c_str(), stdin, stderr, stderr);
    if (!el_) return std::unexpected(std::string("line editor: ") + std::strerror(errno));
    hist_ = history_init();
    if (!hist_) return std::unexpected(std::string("line editor history: ") + std::strerror(errno));
    HistEvent ev;
    history(hist_, &ev, H_SETSIZE, 1000);
    // A line equal to the one just before it is not entered again.
    history(hist_, &ev, H_SETUNIQUE, 1);
    el_set(el_, EL_HIST, history, hist_);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_CLIENTDATA, this);
    // Text between two '\1' characters in a prompt goes to the terminal as it is and takes no
    // width, so colour codes do not upset the cursor position.
    el_set(el_, EL_PROMPT_ESC, &EditLine::prompt_of, '\1');
    // Ctrl+C reaches the editor as a key (not as a signal) and ends the read as an interrupt.
    const char* no_isig[] = {"setty", "-d", "-isig", nullptr};
    el_parse(el_, 3, no_isig);
    // The function must be registered before the key can be bound to it by name.
    el_set(el_, EL_ADDFN, "zv-interrupt", "interrupt the read", &EditLine::on_interrupt);
    el_set(el_, EL_BIND, "^C", "zv-interrupt", nullptr);
    return {};
  }

  std::expected<std::string, LineReadError> read_line(std::string_view prompt) override {
    // Kept in the member because prompt_of hands libedit a pointer into it during the read.
    prompt_ = std::string(prompt);
    interrupted_ = false;
    int count = 0;
    // Fails when stdin is not a terminal; then there is nothing to restore and the flag stays
    // false.
    if (::tcgetattr(STDIN_FILENO, &before_read) == 0) {
      reading.store(true, std::memory_order_release);
      core::at_exit_at_once(restore_terminal_of_read);
    }
    errno = 0;
    const char* line = el_gets(el_, &count);
    reading.store(false, std::memory_order_release);
    // Tested before the result, since on_interrupt ends the read as an end of input would.
    if (interrupted_) {
      std::fputs("\n", stderr);
      std::fflush(stderr);
      return std::unexpected(LineReadError{LineReadError::Kind::interrupted, {}});
    }
    // An empty line still holds its newline, so its count is 1 and it returns as empty text, not
    // as eof.
    if (!line || count <= 0) {
      if (count < 0) return std::unexpected(LineReadError{LineReadError::Kind::other, std::strerror(errno)});
      return std::unexpected(LineReadError{LineReadError::Kind::eof, {}});
    }
    // The buffer belongs to libedit and is reused by the next read, hence the copy.
    std::string text(line, static_cast<std::size_t>(count));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
  }

  void add_history(std::string_view line) override {
    HistEvent ev;
    // A string_view need not end in a NUL, which libedit expects.
    const std::string text(line);
    history(hist_, &ev, H_ENTER, text.c_str());
  }

 private:
  static EditLine* self(EditLine* dummy, ::EditLine* el) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    return data ? static_cast<EditLine*>(data) : dummy;
  }
  static char* prompt_of(::EditLine* el) { return self(nullptr, el)->prompt_.data(); }
  static unsigned char on_interrupt(::EditLine* el, int) {
    self(nullptr, el)->interrupted_ = true;
    return CC_EOF;
  }

  std::string name_;
  std::string prompt_;
  bool interrupted_ = false;
  ::EditLine* el_ = nullptr;
  ::History* hist_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<LineEditor>, std::string> LineEditor::create(std::string_view program_name) {
  auto editor = std::make_unique<EditLine>();
  if (auto r = editor->init(program_name); !r) return std::unexpected(r.error());
  return std::unique_ptr<LineEditor>(std::move(editor));
}

}  // namespace zv::platform
