#pragma once
// The `joycon` command family: Gen 1 controllers over HID, Joy-Con 2 over BLE, and the
// third-party controllers that imitate a Joy-Con 2.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/grammar/joycon.hpp>

namespace zv::cli::app {
class Context;
}
namespace zv::platform::ble {
class Central;
}
namespace zv::platform::hid {
class HidBackend;
}

namespace zv::cli::commands::joycon {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

// The stacks the flows reach devices through.
struct Stacks {
  std::shared_ptr<platform::ble::Central> central;
  std::shared_ptr<platform::hid::HidBackend> hid;
};

// Runs the flow of the parsed subcommand and returns its exit status: 0 done, 1 nothing found
// (human listings) or nothing to disconnect, 3 the record file failed, 4 the adapter, a scan,
// a connection or the device failed.
asio::awaitable<int> run(JoyconArgs args, Stacks stacks);

// "-" for none; the first `limit` texts, then "+N more"; joined by ",".
std::string join_with_more_suffix(const std::vector<std::string>& texts, std::size_t limit);
// The first `max` bytes and "..." when longer.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max);

}  // namespace zv::cli::commands::joycon
