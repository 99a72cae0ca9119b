#pragma once
// The byte link to one Ondrel adapter over its USB vendor interface (class 0xFF, preferably
// subclass 0xA1 / protocol 0x01), with one bulk OUT endpoint for requests and one bulk IN
// endpoint for everything the adapter sends. It knows nothing of frame formats.
//
// Using the channel (the control client in zv-device-ondrel builds on it; so can other
// operations that need their own reply rules, e.g. Joy-Con 2 or macro transfers):
//
//   auto ch = co_await OndrelUsbChannel::open(host, entry);   // entry: is_ondrel_device()
//   if (!ch) ... ch.error().message() ...
//   auto rx = (*ch)->subscribe();                 // subscribe BEFORE sending a request
//   co_await (*ch)->send(encoded_frame);          // one bulk OUT transfer, sends serialised
//   auto item = co_await rx.recv();               // InboundTransfer, or lagged / closed
//   co_await (*ch)->close();                      // stops the reader; waits for it
//
// - One reader task serves the IN endpoint: each completed bulk IN transfer of 1 to 1024 bytes
//   becomes one InboundTransfer on a broadcast of 64 slots. Transfers are neither joined nor
//   split: an adapter frame must arrive within one transfer.
// - A receiver sees every item sent after it subscribed, in order; one that falls more than 64
//   items behind gets `lagged` once and continues with the oldest item still held.
// - An item that arrives while no one is subscribed is dropped and reception goes on, so the
//   reader survives the gaps between two exchanges.
// - The reader stops on a failed IN transfer (adapter unplugged or rebooting, an endpoint that
//   stays stalled once its halt was cleared) and closes the broadcast: receivers get what is
//   still held for them, then `closed`, and failure() says why (also after close(), whose
//   cancel ends the reader as Canceled).
// - send() takes the writer lock in arrival order; at most one OUT transfer is in flight.
// - The channel is shared (std::shared_ptr) between the command and its client; the device and
//   the interface are released when the last owner drops it. A second close() returns at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include <zv/core/async_broadcast.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/bytes.hpp>
#include <zv/platform/usb.hpp>
#include <zv/protocol/jc2_backend_error.hpp>

namespace zv::usb::ondrel_usb_channel {

using protocol::jc2::BackendError;

inline constexpr std::size_t inbound_capacity = 64;
inline constexpr std::size_t max_transfer = 1024;

// One completed bulk IN transfer.
struct InboundTransfer {
  std::chrono::steady_clock::time_point received_at;
  std::shared_ptr<const core::Bytes> data;
  std::uint8_t flags = 0;
};
using InboundReceiver = core::BroadcastReceiver<InboundTransfer>;

// The abstract device link under the control client.
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  virtual asio::awaitable<std::expected<void, BackendError>> send(core::Bytes bytes) = 0;
  virtual InboundReceiver subscribe() = 0;
  virtual std::optional<std::uint64_t> link_id() const { return std::nullopt; }
  virtual std::size_t max_frame_size() const = 0;
  virtual asio::awaitable<void> close() = 0;
  // Why the inbound broadcast closed, once it has: a receiver that gets `closed` reports this.
  virtual std::optional<BackendError> failure() const { return std::nullopt; }
};

class OndrelUsbChannel final : public DeviceBackend, public std::enable_shared_from_this<OndrelUsbChannel> {
 public:
  // Opens the adapter's vendor interface and starts the reader on the caller's executor.
  // Errors (BackendError kinds and texts):
  //   NotFound "no vendor-class (0xFF) interface found on Ondrel device"
  //   Backend  "failed to open USB device: <host text>"
  //   the claim refused, by the host's kind of refusal:
  //     access     PermissionDenied "failed to claim interface <n>: <host text>"
  //     busy       Backend "interface <n> is busy: another program or a kernel driver has claimed
  //                it (<host text>)"
  //     not found  NotFound "the device has no interface <n> (<host text>)"
  //     no device  Disconnected "the device went away before interface <n> was claimed (<host text>)"
  //     other      Backend "failed to claim interface <n>: <host text>"
  //   Backend  "failed to get active configuration: <host text>"
  //   NotFound "no bulk OUT endpoint found on vendor interface" (checked first), then
  //            "no bulk IN endpoint found on vendor interface"
  static asio::awaitable<std::expected<std::shared_ptr<OndrelUsbChannel>, BackendError>> open(
      platform::usb::Backend& host, const platform::usb::DeviceEntry& entry);

  ~OndrelUsbChannel() override;

  // One bulk OUT transfer of all of `bytes`. Error: Backend "bulk OUT transfer failed: <why>".
  asio::awaitable<std::expected<void, BackendError>> send(core::Bytes bytes) override;
  InboundReceiver subscribe() override { return inbound_.subscribe(); }
  std::size_t max_frame_size() const override { return max_transfer; }
  asio::awaitable<void> close() override;
  // Once the reader ended: Disconnected "bulk IN transfer failed: device disconnected", Backend
  // "bulk IN transfer failed: <why>" (a stall, a fault), or Canceled after close().
  std::optional<BackendError> failure() const override;

  std::uint8_t out_endpoint() const { return out_ep_; }
  std::uint8_t in_endpoint() const { return in_ep_; }

  // The interface chosen on an entry: the first 0xFF/0xA1/0x01, else the first of class 0xFF.
  static std::optional<std::uint8_t> vendor_interface(const platform::usb::DeviceEntry& entry);

 private:
  struct ReaderState;
  OndrelUsbChannel(std::shared_ptr<platform::usb::Device> device, std::uint8_t out_ep, std::uint8_t in_ep);
  static asio::awaitable<void> read_loop(std::shared_ptr<platform::usb::Device> device, std::uint8_t in_ep,
                                         core::Broadcast<InboundTransfer> tx, std::shared_ptr<ReaderState> state);

  std::shared_ptr<platform::usb::Device> device_;
  core::Broadcast<InboundTransfer> inbound_{inbound_capacity};
  core::AsyncMutex writer_;
  core::AsyncMutex reader_handle_;
  std::shared_ptr<ReaderState> reader_;
  std::shared_ptr<const ReaderState> ended_;  // the same state, kept after close() for failure()
  std::uint8_t out_ep_;
  std::uint8_t in_ep_;
};

}  // namespace zv::usb::ondrel_usb_channel
