#pragma once
// `ble ondrel`: the rows of its 13 subcommands and the commands that are not DFU or raw INFO
// commands (the cloud binding commands and serve-account), with the bind flow of the
// interactive session and its restart.

// A standard header before Asio: every file must see the same library configuration.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/cli/app/rows.hpp>
#include <zv/cli/ble/common.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::ondrel {

struct BindingServices;  // zv/cli/ble/ondrel/link.hpp
using common::CmdError;
using common::CmdResult;

// The words below `ble ondrel`, one row each (run.cpp). Each command runs to its end: success
// or one error ("Error: " + its message, status 1), never the end of the process.
zv::cli::app::Subcommands subcommands();

asio::awaitable<CmdResult<void>> binding_list(app::Context& ctx);
asio::awaitable<CmdResult<void>> bind_account_command(app::Context& ctx, OndrelBindingConnectArgs args);
asio::awaitable<CmdResult<void>> sync_account(app::Context& ctx, OndrelBindingConnectArgs args);
asio::awaitable<CmdResult<void>> unbind_account(app::Context& ctx, OndrelBindingMutationArgs args);
asio::awaitable<CmdResult<void>> factory_reset(app::Context& ctx, OndrelFactoryResetArgs args);
asio::awaitable<CmdResult<void>> serve_account(app::Context& ctx, OndrelServeArgs args);

// The interactive session's binding of a new adapter through the setup UUID, with a y/N
// question unless `yes`; on success the process ends inside the restart with the restarted
// session's status, so only an error comes back.
asio::awaitable<CmdError> bind_account(app::Context& ctx, std::uint64_t wait_seconds, bool json, bool yes);
asio::awaitable<CmdError> bind_account(BindingServices services, std::uint64_t wait_seconds, bool json, bool yes);

// The restarted command line: `current` (after the program name) without every --new-ondrel,
// every --device-id with its value and every --device-id=…, then --device-id <id>.
std::vector<std::string> restart_arguments(std::span<const std::string> current, std::string_view device_id);
// Runs this program again with those arguments, sharing the console, and ends this process with
// its status (128 + the signal for a child ended by one). Returns only when it cannot start.
CmdError restart_with_device_id(std::string_view device_id);

}  // namespace zv::cli::commands::ble::ondrel
