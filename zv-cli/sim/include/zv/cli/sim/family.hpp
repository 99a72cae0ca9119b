#pragma once
// The hidden `sim` command: the Joy-Con 2 simulator and the two reserved targets.

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble/jc2_peripheral.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/sim/grammar.hpp>

namespace zv::cli::commands::sim {

// The rows of the family (see zv/cli/app/rows.hpp): jc2, and the reserved jc1 and ondrel.
zv::cli::app::Subcommands subcommands();
// `sim jc2`: the simulator is a GATT server of `server`.
asio::awaitable<int> run_jc2(SimJc2Args args, std::shared_ptr<platform::ble::GattServer> server);

// The name as given (even empty), else "Joy-Con (L)" / "Joy-Con (R)".
std::string joycon_name_or_default(const std::optional<std::string>& name, zv::ble::jc2_peripheral::Jc2SimSide side);

}  // namespace zv::cli::commands::sim
