#pragma once
// `ble jc2`: carries out one subcommand, every request a run of the host peripheral inside this
// process (never through the BLE daemon).

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/ble_jc2/exchange.hpp>
#include <zv/cli/jc2/grammar/jc2_tree.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::jc2 {

using CmdOutcome = std::expected<void, std::string>;

// The exit status: 0, or 1 after "Error: {message}" on stderr.
asio::awaitable<int> run(Jc2Command command, app::Context& ctx);

asio::awaitable<CmdOutcome> run_command(const PeripheralSite& site, const Jc2Command& command, bool json);
asio::awaitable<CmdOutcome> run_mapping_command(const PeripheralSite& site, const Jc2MappingCommand& command,
                                                bool json);
asio::awaitable<CmdOutcome> run_imu_channel(const PeripheralSite& site, const Jc2ImuChannelCommand& command, bool json);
asio::awaitable<CmdOutcome> run_imu_aim(const PeripheralSite& site, const Jc2ImuAimCommand& command, bool json);
asio::awaitable<CmdOutcome> run_imu_mouse(const PeripheralSite& site, const Jc2ImuMouseCommand& command, bool json);

}  // namespace zv::cli::commands::ble::jc2
