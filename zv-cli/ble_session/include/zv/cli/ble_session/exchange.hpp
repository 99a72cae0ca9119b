#pragma once
// The local session's INFO exchange with the adapter connected to the host peripheral: the
// subscription and readiness waits, a request and its acknowledgement, a wait for one message,
// the device-mode read and the diagnostic text snapshot. Each prints its own progress lines
// (the frames it sends and accepts) whatever the JSON mode; failures come back as their text.
//
// Every exchange takes its INFO_RX receiver before it sends, so an answer that comes at once is
// not missed; a receiver that falls behind skips the lost frames and keeps waiting until its own
// deadline, computed once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/bytes.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/protocol/ondrel_diagnostics.hpp>

namespace zv::cli::commands::ble::session {

using zv::ble::DeviceMode;
using zv::ble::ondrel::InfoFrame;
using zv::ble::peripheral_host::PeripheralEvent;
using zv::ble::peripheral_host::PeripheralHandle;

template <class T>
using ExchangeResult = std::expected<T, std::string>;

using Clock = std::chrono::steady_clock;

// One receive bounded by a deadline.
struct TimedOut {};
struct Lagged {
  std::uint64_t skipped = 0;
};
struct Closed {};
template <class T>
using Received = std::variant<T, Lagged, Closed, TimedOut>;
asio::awaitable<Received<core::Bytes>> recv_until(core::BroadcastReceiver<core::Bytes>& rx, Clock::time_point deadline);
asio::awaitable<Received<PeripheralEvent>> recv_until(core::BroadcastReceiver<PeripheralEvent>& rx,
                                                      Clock::time_point deadline);

// Returns at once when INFO_TX is subscribed; else waits up to `bound`, printing its lines.
asio::awaitable<void> wait_info_tx_subscribed(const PeripheralHandle& p, std::chrono::milliseconds bound);
// Waits for INFO_TX and the report characteristic of `mode` (or a status/device-type frame that
// shows the same); warns when the bound passes. Never fails.
asio::awaitable<void> wait_ondrel_ready(const PeripheralHandle& p, std::chrono::milliseconds bound,
                                        std::optional<DeviceMode> mode);
// Sends [type][len][payload] and returns the first frame of type `ack`; "timeout waiting
// {ms}ms for 0x{ack:02x} ACK", "INFO_RX channel closed while waiting for ACK", the encoder's or
// the notification's error.
asio::awaitable<ExchangeResult<InfoFrame>> send_info_and_wait_ack(const PeripheralHandle& p, std::uint8_t type,
                                                                  std::uint8_t ack, core::Bytes payload,
                                                                  std::chrono::milliseconds timeout,
                                                                  std::chrono::milliseconds subscribe_bound);
// Any catalogue message; waits for its acknowledgement only when the catalogue knows one and
// `wait` is not zero; a missing acknowledgement only warns.
asio::awaitable<ExchangeResult<void>> send_info_message(const PeripheralHandle& p, std::uint8_t type,
                                                        core::Bytes payload, std::chrono::milliseconds wait,
                                                        std::chrono::milliseconds subscribe_bound);
// DEVICE_TYPE_READ_REQ; none when the acknowledgement names no mode.
asio::awaitable<ExchangeResult<std::optional<DeviceMode>>> read_device_mode(const PeripheralHandle& p,
                                                                            std::chrono::milliseconds timeout,
                                                                            std::chrono::milliseconds subscribe_bound);

using DiagTextAck = protocol::ondrel_info::OndrelDiagnosticLogAck;
struct DiagTextSnapshot {
  std::string text;
  DiagTextAck ack;
  std::uint16_t chunks = 0;
};
// None when the adapter refused (its warning printed).
asio::awaitable<ExchangeResult<std::optional<DiagTextSnapshot>>> request_diag_text_snapshot(
    const PeripheralHandle& p, std::uint32_t seq, std::uint16_t start, std::uint8_t limit,
    std::chrono::milliseconds timeout, std::chrono::milliseconds subscribe_bound);

// How the session words a Joy-Con 2 or macro request that failed in the exchange, from the
// error's data: "JC2 params too long" ("Ondrel macro params too long"), "timeout
// waiting for JC2 ACK (sub=0x..)" ("… for Ondrel macro ACK …"), "info_rx channel closed"
// ("INFO_RX channel closed before Ondrel macro ACK"), the link's text.
std::string request_failure(const zv::device_ondrel::OndrelDeviceError& error,
                            const zv::device_ondrel::client::Request& request);

}  // namespace zv::cli::commands::ble::session
