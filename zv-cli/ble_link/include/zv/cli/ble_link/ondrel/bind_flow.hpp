#pragma once
// The interactive session's binding of a new adapter and the restart of the session that
// follows it.

// A standard header before Asio: every file must see the same library configuration.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/cli/ble_link/common.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::link {

struct BindingServices;  // zv/cli/ble_link/ondrel/link.hpp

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

}  // namespace zv::cli::commands::ble::link
