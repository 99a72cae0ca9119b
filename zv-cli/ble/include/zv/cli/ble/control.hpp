#pragma once
// `ble control status|capabilities|mode|reboot`: one request and its acknowledgement on the
// INFO channel, with the host as the GATT peripheral the adapter connects to.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble/access.hpp>

namespace zv::cli::commands::ble::control {

// The text line (without marker) or the compact JSON of an acknowledgement; an error for a
// short payload.
link::CmdResult<std::string> describe_status(const core::Bytes& payload, bool json);
link::CmdResult<std::string> describe_capabilities(const core::Bytes& payload, bool json);
link::CmdResult<std::string> describe_mode(const core::Bytes& payload, bool json);

// The queries: the acknowledgement's record, printed in the context's output mode; a status
// that is not 0 ends the command as a failure.
asio::awaitable<link::CmdResult<void>> status(zv::cli::app::Context& ctx, ControlWaitArgs args);
asio::awaitable<link::CmdResult<void>> capabilities(zv::cli::app::Context& ctx, ControlWaitArgs args);
asio::awaitable<link::CmdResult<void>> mode(zv::cli::app::Context& ctx, ControlWaitArgs args);
// The reboot request; a refusal (any status but 0, an empty answer counting as 255) fails.
asio::awaitable<link::CmdResult<void>> reboot(zv::cli::app::Context& ctx, ControlRebootArgs args);

}  // namespace zv::cli::commands::ble::control
