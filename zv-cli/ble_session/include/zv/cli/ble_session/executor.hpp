#pragma once
// The BLE session's line layer: one command line is cut into words, carried out against an
// executor and reported. Three executors exist:
//   - the local one: this process runs the host GATT peripheral and the adapter is connected to
//     it as central (`execute_local_line`);
//   - the daemon one: every line becomes a JSON-RPC call to the BLE daemon
//     (`execute_daemon_line`);
//   - the DFU-mode one: the adapter runs as DFU Peripheral and this process is its central
//     (`execute_dfu_line`).
// The full-screen view runs its lines through the local executor (`execute_view_line`).
//
// Nothing here reads the terminal or owns the peripheral: the session entry starts the link,
// reads lines (line editor, batch file or view) and hands each line to `run_line`, or a whole
// batch text to `run_batch`, and reacts to the outcome.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ble_link/common.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/bytes.hpp>

#include <nlohmann/json_fwd.hpp>

namespace zv::core {
class LineScope;
}  // namespace zv::core

namespace zv::voice::session {
class VoiceControl;  // zv/voice/control.hpp
}

namespace zv::cli::commands::ble::session {

using zv::ble::DeviceMode;
using zv::ble::peripheral_host::PeripheralHandle;

// ---- Outcomes -------------------------------------------------------------------------------

// A failed line: its message and, when it was passed up from deeper down, the causes under it
// (outermost first). The local session prints the message with its causes; the daemon-backed
// session prints the message alone.
struct LineError {
  std::string message;
  std::vector<std::string> causes;

  // "message: cause: cause" as one line.
  std::string chain() const;
  bool operator==(const LineError&) const = default;
};
template <class T>
using LineResult = std::expected<T, LineError>;

// What the session entry does after a line that did not fail.
struct Continue {
  bool operator==(const Continue&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
// End the session, then upload firmware with these arguments (the `ble dfu flash` body).
struct Flash {
  DfuFlashArgs args;
};
using LineOutcome = std::variant<Continue, Quit, Flash>;

// ---- Collaborators the entry hands in -------------------------------------------------------

// The `dfu` command's tools on the local BLE adapter (the `ble dfu` bodies). Each returns its
// failure text.
class LocalDfuTools {
 public:
  virtual ~LocalDfuTools() = default;
  // Checks a firmware file and prints its version, size and hash.
  virtual std::expected<void, std::string> image_info(const std::string& file) = 0;
  // The `ble dfu state` and `ble dfu reset` bodies for a target (device id or name).
  virtual asio::awaitable<std::expected<void, std::string>> state(std::string target) = 0;
  virtual asio::awaitable<std::expected<void, std::string>> reset(std::string target) = 0;
  // Scans up to `bound` for the target advertising as DFU Peripheral, then stops the scan.
  virtual asio::awaitable<std::expected<bool, std::string>> dfu_peripheral_visible(std::string target,
                                                                                   std::chrono::milliseconds bound) = 0;
};

// The session's voice mode (daemon-backed sessions only). Without one, `voice` lines fail.
using zv::voice::session::VoiceControl;

// The connected adapter in DFU Peripheral mode, as the DFU-mode session reaches it.
class DfuPeripheral {
 public:
  virtual ~DfuPeripheral() = default;
  // One DFU control request [command][payload] and the reply data of that command, within
  // `bound`; the failures of the control exchange ("Ondrel rejected DFU control command 0x..",
  // "Malformed DFU control ACK", a timeout), a lost link as its own kind whatever its text.
  virtual asio::awaitable<std::expected<core::Bytes, link::CmdError>> exchange_control(
      std::chrono::milliseconds bound, std::uint8_t command, core::Bytes payload) = 0;
  // The SMP image state read: the response map as a JSON object (byte strings as hex text).
  virtual asio::awaitable<std::expected<nlohmann::json, std::string>> read_image_state() = 0;
};

// One line from the terminal.
struct ReadLine {
  enum class Kind : std::uint8_t { line, interrupted, end_of_input, error } kind = Kind::line;
  std::string text;  // the line, or the error's text
};
class LineReader {
 public:
  virtual ~LineReader() = default;
  // Reads one line with the prompt (on a blocking worker); a failure of the worker itself is
  // the error value.
  virtual asio::awaitable<std::expected<ReadLine, std::string>> read_line(std::string prompt) = 0;
  virtual void add_history(std::string line) = 0;
};

// ---- Local session --------------------------------------------------------------------------

// What a local session carries from line to line.
struct LocalSession {
  std::optional<std::string> device_id;  // the id the session was started with
  PeripheralHandle peripheral;
  // The session command's output: its --json silences the lines that mode silences.
  zv::cli::app::output::Sink out{false};
  DeviceMode mode = DeviceMode::Kbm;   // read and written by the lines
  std::shared_ptr<LocalDfuTools> dfu;  // null: `dfu state|reset|flash|image-info` fail
  // The full-screen JC2 monitor: draws the input states read from `frames` until the user
  // quits (q, Esc, Ctrl+C) and restores the terminal. Null: `jc2 monitor` without --print or
  // --json fails.
  std::function<asio::awaitable<std::expected<void, std::string>>(core::BroadcastReceiver<core::Bytes>& frames)>
      monitor_screen;
  // Bounds of the waits, shortened by tests; the defaults are the production values.
  struct Bounds {
    std::chrono::milliseconds ready{60'000};      // wait ready, after mode switch and reboot
    std::chrono::milliseconds subscribe{10'000};  // INFO_TX subscription before a request
    std::chrono::milliseconds ack{10'000};        // status, mode, reboot, capabilities
    std::chrono::milliseconds transfer{3'000};    // JC2 (most), mapping and macro requests
    std::chrono::milliseconds diag{30'000};       // diagnostic replay and text snapshot
    std::chrono::milliseconds dfu_ack{10'000};    // DFU_ACK and REBOOT_REQ of switch dfu
    std::chrono::milliseconds auto_reboot_ack{2'000};
    std::chrono::milliseconds unsubscribe{12'000};
  } bounds;
};

asio::awaitable<LineResult<LineOutcome>> execute_local_line(std::string line, LocalSession& session);

// ---- Daemon-backed session ------------------------------------------------------------------

struct DaemonSession {
  DeviceMode mode = DeviceMode::Kbm;
  std::shared_ptr<VoiceControl> voice;  // null: `voice` lines fail
};

// Never yields Flash.
asio::awaitable<LineResult<LineOutcome>> execute_daemon_line(std::string line, DaemonSession& session);

// What the daemon-backed loop is given besides the session arguments.
struct DaemonLoopHooks {
  std::shared_ptr<LineReader> reader;  // interactive mode (null with a batch)
  std::shared_ptr<VoiceControl> voice;
  // The daemon event watcher: started with the prompt flag, stopped when the loop ends
  // (cancelled). Null: no watcher.
  std::function<asio::awaitable<void>(std::shared_ptr<std::atomic<bool>>)> watch_events;
  // Appends one line to the session log when one is open.
  std::function<void(std::string_view)> log_line;
};
// `ble session` on the adapter the BLE daemon holds; only `args.batch` is read. Success, or
// the failure that ended the session before or outside its lines. A failed line does not stop
// a batch, but a batch in which one failed ends with `BatchResult::failure` once it is done;
// failed typed lines leave the result alone.
asio::awaitable<std::expected<void, std::string>> run_daemon_session(const SessionArgs& args, DaemonLoopHooks hooks);

// ---- DFU-mode session -----------------------------------------------------------------------

// True when the session is to end.
asio::awaitable<LineResult<bool>> execute_dfu_line(std::chrono::milliseconds bound, std::string line,
                                                   DfuPeripheral& peripheral);
// The DFU-mode session's help text (nine lines).
std::string_view dfu_help_text();

// ---- Full-screen view -----------------------------------------------------------------------

// The part of the full-screen view's state that its lines write: the log (at most 200 lines,
// the oldest dropped first) and the mode it shows. Shared with the view's drawing task.
struct ViewLog {
  static constexpr std::size_t capacity = 200;
  std::mutex m;
  std::deque<std::string> lines;
  DeviceMode mode = DeviceMode::Kbm;
  void append_locked(std::string line);
};
// Runs one typed line; returns the outcome text the view shows ("quit" or "exit" close it).
asio::awaitable<std::string> execute_view_line(std::string line, LocalSession& session, ViewLog& view);

// ---- Running lines and batches --------------------------------------------------------------

// Which executor a runner drives.
class LineExecutor {
 public:
  virtual ~LineExecutor() = default;
  virtual asio::awaitable<LineResult<LineOutcome>> execute(std::string line) = 0;
};
std::unique_ptr<LineExecutor> local_executor(LocalSession& session);
std::unique_ptr<LineExecutor> daemon_executor(DaemonSession& session);

// How a failure is reported.
enum class SessionKind : std::uint8_t {
  local,   // "✖ message: causes"
  daemon,  // "✖ message"
};
// One typed line, run in `scope` (opened before the session noted the line): a failure is
// printed ("✖" on stderr); the outcome, or nothing after a failure or when Ctrl+C stopped it
// (which prints nothing).
asio::awaitable<std::optional<LineOutcome>> run_line(LineExecutor& executor, std::string line, SessionKind kind,
                                                     core::LineScope scope);

struct BatchResult {
  std::optional<LineOutcome> last;      // Quit or Flash when one ended the batch
  std::size_t ran = 0;                  // lines handed to the executor
  std::size_t failed = 0;               // of those, the ones that failed
  std::optional<LineError> stopped_by;  // local batches: the failure that ended the batch

  // What the session ends with when a line failed: the failure that stopped a local batch
  // (with its causes), else "{failed} of {ran} batch lines failed"; nothing when every line
  // went through.
  std::optional<std::string> failure() const;
};
// Lines of a batch text: cut at line feeds (a carriage return before one dropped), trimmed;
// empty lines and lines beginning with "#" skipped.
std::vector<std::string> batch_lines(std::string_view text);
// Runs the `batch_lines` of `text` in order. Each line is echoed as "ℹ > line" and passed to
// `log_line` when given. Quit and Flash end the batch early. A failed line of a local batch ends
// it too, unprinted (the session ends with it, and later lines would still reach the adapter
// after the failure); a failed line of a daemon-backed batch is printed like a typed one and the
// batch goes on with its next line.
asio::awaitable<BatchResult> run_batch(LineExecutor& executor, std::string_view text, SessionKind kind,
                                       const std::function<void(std::string_view)>& log_line = {});

// ---- Texts ----------------------------------------------------------------------------------

// The local session's help (55 lines) and the voice help (21 lines), each line ended by "\n".
std::string_view session_help_text();
std::string_view voice_help_text();
// The command words of each session's lines that `help` lists (its prose is fixed text, so a
// test holds it to the rows).
std::vector<std::string_view> local_help_words();
std::vector<std::string_view> daemon_help_words();

// The help's short lists of `jc2` words: `help` names the control words (the activation and
// every query) on one line and the scan's words on another, `ble-commands` both on one line.
// A `jc2` row names its list; a query's row names the control list itself.
enum class Jc2ShortList : std::uint8_t { none, control, scan };
// The words of `list` (or of both lists), in the rows' order, joined by `separator`.
std::string jc2_short_list(std::string_view separator, std::optional<Jc2ShortList> list = std::nullopt);

// Words of a line: cut at runs of white space, no empty words.
std::vector<std::string> split_words(std::string_view line);

// Keeps the bond store's cached device type of `device_id` in step with `mode`; nothing without
// an id; a failed save prints "failed to update bond mode cache: {error}". Never fails.
void update_bond_mode_cache(const std::optional<std::string>& device_id, DeviceMode mode);

}  // namespace zv::cli::commands::ble::session
