#pragma once
// One Joy-Con 2 request as one complete run of the host peripheral: advertise, wait for the
// adapter's first write, send the request, wait for its acknowledgement, pause, stop.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble_jc2/shared.hpp>
#include <zv/cli/jc2/grammar/jc2_tree.hpp>
#include <zv/core/bytes.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/host_runs.hpp>

namespace zv::platform::ble {
class GattServer;
}

namespace zv::cli::commands::ble::jc2 {

using Jc2Ack = zv::ble::ondrel::Jc2Ack;

// Where the exchange runs its peripheral.
struct PeripheralSite {
  std::shared_ptr<zv::platform::ble::GattServer> gatt;
  asio::any_io_executor executor;
};

// The outcome of one exchange. `stop_error` is set when the adapter answered but stopping the
// peripheral afterwards failed: the answer stands and the caller warns about the stop.
struct ExchangeOutcome {
  Jc2Ack ack;
  std::string stop_error;
};

// The request waits for its acknowledgement as long as the client's table gives its
// sub-command.
asio::awaitable<std::expected<ExchangeOutcome, std::string>> exchange_jc2_request(const PeripheralSite& site,
                                                                                  const Jc2CommonArgs& common,
                                                                                  std::uint8_t sub_command,
                                                                                  core::Bytes params, bool json);

// The adapter client's exchange over these runs: each Joy-Con 2 request is one complete run
// within the limit the operation gives it, its stop failure warned about once answered. A run
// that fails before an answer comes back as the runs give it, for run_failure to word.
class PeripheralRuns final : public zv::device_ondrel::ble_host::HostRuns {
 public:
  PeripheralRuns(const PeripheralSite& site, const Jc2CommonArgs& common, bool json);
  asio::awaitable<zv::device_ondrel::DeviceResult<zv::device_ondrel::client::Reply>> request(
      zv::device_ondrel::client::Request request, std::chrono::milliseconds limit) override;
};

// One JC2 action result: a compact JSON line {action,label,ok,state,state_name}, or
// "JC2 {action} {label} OK — state: {n} ({name})" (FAILED on stderr for a non-zero status).
void print_jc2_action_result(bool json, std::uint8_t status, std::string_view action, std::string_view label,
                             std::uint8_t state);

// The send-and-report step of the link commands: the request sent with its sub-command's
// acknowledgement bound and its result printed. A non-zero adapter status fails with
// "JC2 {action} failed (status=0x{:02x})" after the FAILED line.
asio::awaitable<std::expected<void, std::string>> send_jc2_command(const PeripheralSite& site,
                                                                   const Jc2CommonArgs& common,
                                                                   std::uint8_t sub_command,
                                                                   std::span<const std::uint8_t> params,
                                                                   std::string_view action, bool json);

// "JC2 {NAME} failed (status=0x{:02x})".
std::string failed_status_message(std::string_view request, std::uint8_t status);

// A run that failed before an answer came, in the one-shot commands' words: "build JC2 packet:
// …", "send JC2 info_tx: …", "Timeout waiting for JC2 ACK (sub=0x..) after {ms}ms", "INFO_RX
// channel closed before ACK", a peripheral that did not start or stop by its own text.
std::string run_failure(const zv::device_ondrel::OndrelDeviceError& error,
                        const zv::device_ondrel::client::Request& request);

}  // namespace zv::cli::commands::ble::jc2
