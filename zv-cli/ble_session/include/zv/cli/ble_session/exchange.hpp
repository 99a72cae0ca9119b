#pragma once
// The local session's INFO exchange with the adapter connected to the host peripheral: the
// subscription and readiness waits, the carrier of its INFO operations, a raw message and its
// acknowledgement, the device-mode read and the diagnostic text snapshot. Each prints its own progress lines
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
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/protocol/ondrel_diagnostics.hpp>
#include <zv/protocol/ondrel_info.hpp>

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

// The device type (its wire byte) the adapter's DEVICE_TYPE_INFO_WRITE_REQ push names, when the
// event is that push.
std::optional<std::uint8_t> pushed_device_type(const PeripheralEvent& ev);

// Returns at once when INFO_TX is subscribed; else waits up to `bound`, printing its lines.
asio::awaitable<void> wait_info_tx_subscribed(const PeripheralHandle& p, std::chrono::milliseconds bound);
// Waits for INFO_TX and the report characteristic of `mode` (or a status/device-type frame that
// shows the same); warns when the bound passes. Never fails.
asio::awaitable<void> wait_ondrel_ready(const PeripheralHandle& p, std::chrono::milliseconds bound,
                                        std::optional<DeviceMode> mode);

// Requests over the session's peripheral, each after wait_info_tx_subscribed (with its lines:
// the session says that it waits and when it gives up); the request goes out either way.
class SubscribedExchange final : public zv::device_ondrel::client::Exchange {
 public:
  SubscribedExchange(PeripheralHandle p, std::chrono::milliseconds subscribe_bound,
                     zv::device_ondrel::ble_host::Options options = {});
  asio::awaitable<zv::device_ondrel::DeviceResult<zv::device_ondrel::client::Reply>> request(
      zv::device_ondrel::client::Request request, std::chrono::milliseconds limit) override;
  asio::awaitable<zv::device_ondrel::DeviceResult<zv::device_ondrel::client::Reply>> follow_up(
      zv::device_ondrel::client::Request request, std::chrono::milliseconds limit) override;

 private:
  std::chrono::milliseconds subscribe_bound_;
  zv::device_ondrel::ble_host::PeripheralExchange carrier_;
};

// How the session shows the frames of an INFO request: the information lines "[INFO_TX] …" once
// it is sent and "[INFO_RX] …" for its acknowledgement, and the dim line "ignoring while waiting
// for ACK: [INFO_RX] …" for each frame passed over.
zv::device_ondrel::ble_host::Observer info_frames_shown();

// The session's INFO operations (status, capabilities, device type, reboot): each request after
// the INFO_TX wait, its frames shown as info_frames_shown says; the last request names a failure.
struct InfoLink {
  InfoLink(const PeripheralHandle& p, std::chrono::milliseconds subscribe_bound);
  InfoLink(const InfoLink&) = delete;
  InfoLink& operator=(const InfoLink&) = delete;

  SubscribedExchange carrier;
  zv::device_ondrel::client::RecordingExchange sent;

  // "timeout waiting {ms}ms for 0x{ack:02x} ACK", "INFO_RX channel closed while waiting for
  // ACK", the encoder's or the link's text.
  std::string worded(const zv::device_ondrel::OndrelDeviceError& e) const;
  // An operation's record; none when the acknowledgement does not hold it: its frames are shown
  // and the session says nothing more.
  template <class Record>
  ExchangeResult<std::optional<Record>> answered(zv::device_ondrel::DeviceResult<Record> r) const {
    if (r) return std::optional<Record>(std::move(*r));
    if (r.error().kind == zv::device_ondrel::OndrelDeviceError::Kind::InfoParse) return std::optional<Record>();
    return std::unexpected(worded(r.error()));
  }
};

// Any catalogue message; waits for its acknowledgement only when the catalogue knows one and
// `wait` is not zero; a missing acknowledgement only warns.
asio::awaitable<ExchangeResult<void>> send_info_message(const PeripheralHandle& p, std::uint8_t type,
                                                        core::Bytes payload, std::chrono::milliseconds wait,
                                                        std::chrono::milliseconds subscribe_bound);
// DEVICE_TYPE_READ_REQ over an InfoLink; none when the acknowledgement is too short for the record.
asio::awaitable<ExchangeResult<std::optional<protocol::ondrel_info::DeviceTypeReadAck>>> read_device_type(
    const PeripheralHandle& p, std::chrono::milliseconds timeout, std::chrono::milliseconds subscribe_bound);
// The same as a mode; none when the acknowledgement names no mode.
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
