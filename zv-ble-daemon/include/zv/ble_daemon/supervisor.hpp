#pragma once
// What the running daemon does besides its pipe server: the decoding of INFO_RX frames into
// `info_rx` event data, and the forwarder that turns the peripheral's state stream into daemon
// events.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/ble_daemon/server.hpp>
#include <zv/ble_daemon/state.hpp>

namespace zv::ble_daemon::supervisor {

// The data of an `info_rx` event: hex, len, type, name and the payload members the type has.
// Never fails.
nlohmann::json decode_info_rx_event(std::span<const std::uint8_t> frame);
// The 14-byte Joy-Con 2 detail record; -32000 "QUERY_DETAIL payload too short: N bytes".
std::expected<nlohmann::json, rpc::RpcError> decode_jc2_detail(std::span<const std::uint8_t> bytes);
// "OFF" .. "SINGLE_CONN", "UNKNOWN" from 8 on.
std::string_view jc2_state_name(std::uint8_t state);

// Forwarder records, target "zv_ble_daemon::supervisor".
using LogSink = server::LogSink;

// Records what the peripheral reports in the state and publishes it as events until the
// peripheral's state stream ends.
asio::awaitable<void> forward_peripheral_state(core::BroadcastReceiver<ble::peripheral_host::PeripheralEvent> events,
                                               std::shared_ptr<state::DaemonState> state, LogSink log);
// Subscribes to the peripheral's state stream now, then starts the forwarder on `ex`.
void spawn_supervisor(asio::any_io_executor ex, std::shared_ptr<state::DaemonState> state,
                      const ble::peripheral_host::PeripheralHandle& handle, LogSink log);

}  // namespace zv::ble_daemon::supervisor
