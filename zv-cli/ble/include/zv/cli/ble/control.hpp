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
common::CmdResult<std::string> describe_status(const core::Bytes& payload, bool json);
common::CmdResult<std::string> describe_capabilities(const core::Bytes& payload, bool json);
common::CmdResult<std::string> describe_mode(const core::Bytes& payload, bool json);

asio::awaitable<common::CmdResult<void>> run(common::BackendPtr backend, config::ConfigStore& store,
                                             BleControlCommand command, bool json);

}  // namespace zv::cli::commands::ble::control
