#pragma once
// `ble peripheral start|uuid`: the host's GATT service advertised by hand, and the advertised
// service UUID of a session key.

// A standard header before Asio: every file must see the same library configuration.
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/access.hpp>

namespace zv::cli::commands::ble::peripheral {

// `ble peripheral uuid`: the advertised service UUID of a session key, upper case.
common::CmdResult<void> print_dynamic_uuid(std::string_view session_key);

// `ble peripheral start` without a daemon: advertises until Ctrl+C or the time limit.
asio::awaitable<common::CmdResult<void>> start_local(common::BackendPtr backend, config::ConfigStore& store,
                                                     PeripheralStartArgs args);

}  // namespace zv::cli::commands::ble::peripheral
