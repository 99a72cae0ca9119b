#pragma once
// `ble peripheral start|uuid`: the host's GATT service advertised by hand, and the advertised
// service UUID of a session key.

// A standard header before Asio: every file must see the same library configuration.
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/access.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::peripheral {

// `ble peripheral uuid`: the advertised service UUID of a session key, lower-case hyphenated.
link::CmdResult<void> print_dynamic_uuid(std::string_view session_key);

// `ble peripheral start` without a daemon: advertises until Ctrl+C or the time limit.
asio::awaitable<link::CmdResult<void>> start_local(zv::cli::app::Context& ctx, PeripheralStartArgs args);

// `ble peripheral start`: refused while a BLE daemon holds the peripheral role (the radio is
// not touched); a daemon that is half alive does not stop it.
asio::awaitable<link::CmdResult<void>> start(zv::cli::app::Context& ctx, PeripheralStartArgs args);

}  // namespace zv::cli::commands::ble::peripheral
