#pragma once
// The adapter client: what the adapter is asked, whatever carries it. Every operation is one or
// more requests over an `Exchange` (send a request, await its acknowledgement within a limit);
// the carriers are the BLE peripheral host (ble_host.hpp, also the BLE daemon's own peripheral)
// and the USB vendor channel (usb_exchange.hpp).
//
// A new adapter message costs one record in zv-protocol, one operation here (a request of its
// channel and the record parsed from the reply) and one printer in the command layer.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/error.hpp>
#include <zv/protocol/chunked_transfer.hpp>

namespace zv::device_ondrel::client {

// The three kinds of request of the adapter's INFO channel.
enum class Channel : std::uint8_t {
  info,   // an INFO message: `code` is its type, the acknowledgement is the INFO message of type `ack`
  jc2,    // a Joy-Con 2 request: `code` is the sub-command, the acknowledgement echoes it
  macro,  // a macro request: the same
  // a binding command (BINDING_CMD_REQ): `code` is the command, the acknowledgement (BINDING_ACK)
  // echoes it; carried over BLE only
  binding,
  // a DFU control command (DFU_CONTROL_REQ) of an adapter in persistent Peripheral DFU mode:
  // `code` is the command, the acknowledgement (DFU_CONTROL_ACK) echoes it and comes whole
  // (status, echo, data), so that one cut before its echo reaches the caller; carried over the
  // adapter's control characteristics only (ble_control.hpp)
  dfu_control,
};

// Name a request before awaiting an operation on it: GCC 12 destroys a braced temporary bound to
// a coroutine's reference parameter twice.
struct Request {
  Channel channel = Channel::jc2;
  std::uint8_t code = 0;
  std::vector<std::uint8_t> params;
  // INFO only: the acknowledgement's type; 0 takes the first acknowledgement of any type (0x80
  // and up).
  std::uint8_t ack = 0;
  // INFO only: the type of a frame the adapter may send in place of the acknowledgement (its
  // reboot request); the reply says which of the two came. 0: none.
  std::uint8_t instead = 0;
  // The request asks for a record, so a carrier that delivers records apart from
  // acknowledgements (a USB Jc2Event under the request's number) takes one as its answer.
  bool record = false;
  bool operator==(const Request&) const = default;
};

// The acknowledgement: its status (0 = done) and payload. A Joy-Con 2, macro or binding payload
// follows the echo; an INFO payload is whole, its first byte the status (0xFF when empty).
// `instead` marks the frame the request named in place of its acknowledgement.
struct Reply {
  std::uint8_t status = 0;
  std::vector<std::uint8_t> payload;
  bool instead = false;
  bool operator==(const Reply&) const = default;
};

// One carrier of requests. A request is answered by the first acknowledgement that matches it
// after it was sent, whatever its status; nothing is retried. Errors: Unsendable (the request
// cannot be framed, with the encoder's text), Link (it could not be sent, with the link's text
// and whether the link is lost), Timeout (no acknowledgement within `limit` from the send),
// Closed (the carrier's answers ended first), and the carrier's own (a USB Nack is Rejected).
// Each front end words them for the request that failed.
class Exchange {
 public:
  virtual ~Exchange() = default;
  virtual asio::awaitable<DeviceResult<Reply>> request(Request request, std::chrono::milliseconds limit) = 0;
  // The next frame that answers `request` without sending anything, looked for among what the
  // adapter sent since the previous request went out (the reboot request that follows a mode
  // change's acknowledgement). Timeout and Closed as above; a carrier that keeps no such
  // listener refuses with Unsendable.
  virtual asio::awaitable<DeviceResult<Reply>> follow_up(Request request, std::chrono::milliseconds limit);
};

// Any exchange that remembers the last request it passed on and the limit it was given: the
// request a failure belongs to, since no operation asks anything after a failed step. A front
// end runs an operation over it and words the failure, whose data the error carries, with the
// request (a refusal named by its sub-command, a timeout by its code and limit). It passes
// everything on unchanged.
class RecordingExchange final : public Exchange {
 public:
  struct Sent {
    Request request;
    std::chrono::milliseconds limit{};
  };
  explicit RecordingExchange(Exchange& inner) : inner_(inner) {}
  asio::awaitable<DeviceResult<Reply>> request(Request request, std::chrono::milliseconds limit) override;
  // Not recorded: it sends nothing.
  asio::awaitable<DeviceResult<Reply>> follow_up(Request request, std::chrono::milliseconds limit) override;
  // None before the first request.
  const std::optional<Sent>& last() const { return last_; }
  // The last request's type or sub-command (0 before any).
  std::uint8_t last_code() const { return last_ ? last_->request.code : 0; }
  // The last request; before any, a request of nothing (no exchange failure comes before one).
  const Request& last_request() const;

 private:
  Exchange& inner_;
  std::optional<Sent> last_;
};

// The INFO frame that carries `request` over BLE, or the encoder's text (parameters past the
// frame's 255 bytes).
std::expected<std::vector<std::uint8_t>, std::string> request_frame(const Request& request);
// The reply when the INFO frame `frame` (as the adapter wrote it on INFO_RX) acknowledges
// `request`, whatever its status; none when it answers something else.
std::optional<Reply> answer_to(const Request& request, std::span<const std::uint8_t> frame);

// How long the adapter is given to acknowledge a Joy-Con 2 sub-command: 2 s to activate (the
// controllers may need a moment to come up), 1 s to deactivate or disconnect, 3 s for the mapping
// transfers, 0.5 s for the queries (the family query included) and settings. A front end that
// asks while the adapter is busy otherwise (the family query as a controller connects) gives its
// own limit.
std::chrono::milliseconds jc2_ack_timeout(std::uint8_t sub);

// A Joy-Con 2 request with the bound of its sub-command (or `limit`).
asio::awaitable<DeviceResult<Reply>> jc2(Exchange& exchange, std::uint8_t sub, std::vector<std::uint8_t> params);
asio::awaitable<DeviceResult<Reply>> jc2(Exchange& exchange, std::uint8_t sub, std::vector<std::uint8_t> params,
                                         std::chrono::milliseconds limit);
asio::awaitable<DeviceResult<Reply>> macro(Exchange& exchange, std::uint8_t sub, std::vector<std::uint8_t> params,
                                           std::chrono::milliseconds limit);
// An INFO message answered by the INFO message `ack`.
asio::awaitable<DeviceResult<Reply>> info(Exchange& exchange, std::uint8_t type, std::uint8_t ack,
                                          std::vector<std::uint8_t> payload, std::chrono::milliseconds limit);
// `request` as one step of a chunked transfer: the acknowledgement's status and payload, whatever
// the status (a step is never answered by another frame).
asio::awaitable<DeviceResult<protocol::chunked_transfer::Reply>> transfer_step(Exchange& exchange, Request request,
                                                                               std::chrono::milliseconds limit);

}  // namespace zv::device_ondrel::client
