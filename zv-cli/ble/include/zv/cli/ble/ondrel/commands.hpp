#pragma once
// `ble ondrel`: the rows of its 13 subcommands and the commands that are not DFU or raw INFO
// commands (the cloud binding commands and serve-account).

// A standard header before Asio: every file must see the same library configuration.
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/app/rows.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble_link/common.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::ondrel {

using link::CmdError;
using link::CmdResult;

// The words below `ble ondrel`, one row each (run.cpp). Each command runs to its end: success
// or one error ("Error: " + its message, status 1), never the end of the process.
zv::cli::app::Subcommands subcommands();

asio::awaitable<CmdResult<void>> binding_list(app::Context& ctx);
asio::awaitable<CmdResult<void>> bind_account_command(app::Context& ctx, OndrelBindingConnectArgs args);
asio::awaitable<CmdResult<void>> sync_account(app::Context& ctx, OndrelBindingConnectArgs args);
asio::awaitable<CmdResult<void>> unbind_account(app::Context& ctx, OndrelBindingMutationArgs args);
asio::awaitable<CmdResult<void>> factory_reset(app::Context& ctx, OndrelFactoryResetArgs args);
asio::awaitable<CmdResult<void>> serve_account(app::Context& ctx, OndrelServeArgs args);

}  // namespace zv::cli::commands::ble::ondrel
