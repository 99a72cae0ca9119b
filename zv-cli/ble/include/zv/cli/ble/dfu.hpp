#pragma once
// `ble dfu`: firmware images checked on the host, and firmware update over SMP on an adapter
// in firmware-update mode.

// A standard header before Asio: every file must see the same library configuration.
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/access.hpp>

namespace zv::cli::commands::ble::dfu {

// `ble dfu image-info FILE`: version, sizes and hashes of an image or firmware package.
common::CmdResult<void> image_info(const std::string& path, bool json);

// "\rUpload: {n}%" on stdout each time the whole percentage changes.
class ProgressLine {
 public:
  void operator()(std::uint64_t done, std::uint64_t total);

 private:
  std::optional<std::uint64_t> last_;
};

// Every subcommand but image-info: one SMP connection to the adapter in firmware-update mode.
asio::awaitable<common::CmdResult<void>> run(common::BackendPtr backend, config::ConfigStore& store,
                                             BleDfuCommand command, bool json);
asio::awaitable<common::CmdResult<void>> flash(common::BackendPtr backend, config::ConfigStore& store,
                                               DfuFlashArgs args);

}  // namespace zv::cli::commands::ble::dfu
