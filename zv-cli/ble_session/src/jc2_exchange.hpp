#pragma once
// The JC2 control exchange of the local session: one request on INFO_TX and the
// acknowledgement that echoes its sub-command.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/device_ondrel/client.hpp>

namespace zv::cli::commands::ble::session {

// Its status and the payload after the echo.
using Jc2Reply = zv::device_ondrel::client::Reply;
// Without waiting for the INFO_TX subscription; "timeout waiting for JC2 ACK (sub=0x{:02x})",
// "info_rx channel closed", "JC2 params too long" or the notification's error.
asio::awaitable<ExchangeResult<Jc2Reply>> jc2_request_no_wait(const PeripheralHandle& p, std::uint8_t sub,
                                                              std::span<const std::uint8_t> params,
                                                              std::chrono::milliseconds timeout);
// The same after a silent wait of at most `subscribe_bound` for the INFO_TX subscription.
asio::awaitable<ExchangeResult<Jc2Reply>> jc2_request(const PeripheralHandle& p, std::uint8_t sub,
                                                      std::span<const std::uint8_t> params,
                                                      std::chrono::milliseconds timeout,
                                                      std::chrono::milliseconds subscribe_bound);
// An exchange failure of the last request `sent` carried in the words of jc2_request.
std::string jc2_failure_text(const zv::device_ondrel::OndrelDeviceError& error,
                             const zv::device_ondrel::client::RecordingExchange& sent);

}  // namespace zv::cli::commands::ble::session
