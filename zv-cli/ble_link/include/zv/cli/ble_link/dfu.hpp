#pragma once
// `ble dfu`: firmware images checked on the host, and firmware update over SMP on an adapter
// in firmware-update mode.

// A standard header before Asio: every file must see the same library configuration.
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ble_link/target.hpp>

namespace zv::ble::dfu {
struct UploadTiming;
}  // namespace zv::ble::dfu

namespace zv::cli::commands::ble::link {

// `ble dfu image-info FILE`: version, sizes and hashes of an image or firmware package, as text
// or (in JSON mode) one document.
CmdResult<void> image_info(const std::string& path, const zv::cli::app::output::Sink& sink);

// The image state an adapter answered, on stdout as pretty JSON for a person whatever the JSON
// flag: its texts keep their value, and no control character that the JSON writer leaves as it
// is (DEL, C1, bidirectional) reaches the terminal.
void print_image_state(const nlohmann::json& state);

// "\rUpload: {n}%" on stdout each time the whole percentage changes.
class ProgressLine {
 public:
  void operator()(std::uint64_t done, std::uint64_t total);

 private:
  std::optional<std::uint64_t> last_;
};

// The words but image-info: each finds the adapter the target names (the account's default
// adapter for none) in firmware-update mode and makes one SMP connection to it. Their lines are
// the same in either output mode, so they need the Bluetooth stack and the configuration only,
// as the local session's tools have them.
asio::awaitable<CmdResult<void>> state(BackendPtr backend, app::config::ConfigStore& store, OptText target);
asio::awaitable<CmdResult<void>> echo(BackendPtr backend, app::config::ConfigStore& store, DfuEcho args);
asio::awaitable<CmdResult<void>> erase(BackendPtr backend, app::config::ConfigStore& store, OptText target);
asio::awaitable<CmdResult<void>> confirm(BackendPtr backend, app::config::ConfigStore& store, OptText target);
asio::awaitable<CmdResult<void>> reset(BackendPtr backend, app::config::ConfigStore& store, OptText target);
asio::awaitable<CmdResult<void>> flash(BackendPtr backend, app::config::ConfigStore& store, DfuFlashArgs args);
// `flash` waiting for the adapter's answers as `t` says (tests shorten the waits).
asio::awaitable<CmdResult<void>> flash_with_waits(BackendPtr backend, app::config::ConfigStore& store,
                                                  DfuFlashArgs args, zv::ble::dfu::UploadTiming t);

}  // namespace zv::cli::commands::ble::link
