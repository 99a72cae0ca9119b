#pragma once
// The local session: this process runs the host GATT peripheral, waits (if asked) until the
// adapter has subscribed, feeds command lines from a batch file, the full-screen view or the
// line editor to the local line executor, and closes everything before a firmware flash that a
// line asked for.

// A standard header before Asio: every file must see the same library configuration.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble_link/target.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/cli/ble_session/feeds.hpp>

namespace zv::cli::commands::ble::session {

using link::CmdResult;

// Lines of a batch file or typed text: split at line feeds (one carriage return before it
// dropped), trimmed, empty and "#" lines skipped.
std::vector<std::string> session_lines(std::string_view text);
// The whole batch file, or "failed to read batch file {}: {}".
CmdResult<std::string> read_batch_file(const std::string& path);
// Whether the batch file can be read, refused as read_batch_file refuses it (a FIFO or a
// device without waiting on it), before the session connects to anything.
CmdResult<void> check_batch_file(const std::string& path);

struct LocalStart {
  PeripheralHandle peripheral;
  std::optional<std::string> device_id;
  zv::ble::DeviceMode mode = zv::ble::DeviceMode::Kbm;
  bool authorized = false;  // the account route started the peripheral
};

// Starts the host peripheral for a legacy target ("Advertising as {uuid}").
asio::awaitable<CmdResult<LocalStart>> start_legacy_peripheral(link::BackendPtr backend,
                                                               const link::BleTarget& target,
                                                               std::optional<std::string> device_id);

// The connection wait of `seconds` (> 0): it ends once the adapter has subscribed to the report
// characteristic of the session mode, or once it pushes the device type it runs as (which
// becomes the session mode, and the bond mode cache's), with a warning when the time passes
// first, and quietly when the event stream closes or falls behind.
asio::awaitable<void> connection_wait(LocalSession& ctx, std::uint64_t seconds);

asio::awaitable<CmdResult<void>> run_local_session(LocalStart start, const SessionArgs& args, bool tui, bool json,
                                                   link::BackendPtr backend, app::config::ConfigStore& store);

}  // namespace zv::cli::commands::ble::session
