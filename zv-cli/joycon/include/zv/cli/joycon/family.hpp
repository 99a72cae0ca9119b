#pragma once
// The `joycon` command family: Gen 1 controllers over HID, Joy-Con 2 over BLE, and the
// third-party controllers that imitate a Joy-Con 2.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::joycon {

// The rows of the family (see zv/cli/app/rows.hpp). Each flow reaches devices through the one
// stack it uses, which the context builds: Gen 1 through HID, the others through Bluetooth.
// The exit status: 0 done, 1 nothing found (human listings) or nothing to disconnect, 3 the
// record file failed, 4 the adapter, a scan, a connection or the device failed.
zv::cli::app::Subcommands subcommands();

// "-" for none; the first `limit` texts, then "+N more"; joined by ",".
std::string join_with_more_suffix(const std::vector<std::string>& texts, std::size_t limit);
// The first `max` bytes and "..." when longer.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max);

}  // namespace zv::cli::commands::joycon
