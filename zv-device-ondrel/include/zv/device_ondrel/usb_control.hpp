#pragma once
// Request and reply exchanges of ZVOU frames over the adapter's USB vendor channel.
//
// How an exchange goes (every operation below, and the ones other features add, follow it):
//   1. subscribe to the channel (before sending, so no reply can be missed);
//   2. take the client's next sequence number (one atomic 32-bit counter per client, from 1);
//   3. stamp the frame: version 1, the kind, 16-bit field 1 for the adapter control kinds and 0
//      for the tunnelled SmpData, Jc2Control and MacroControl (protocol::ondrel_usb::host_flags),
//      the sequence number, the payload; send it;
//   4. wait, from the completed send, up to the caller's limit: a transfer that does not decode
//      is skipped; a frame with another sequence number, and any frame the operation does not
//      accept, goes to the client's unsolicited handling (adapter events are published on the
//      client's event broadcast, the rest dropped); a Nack with the request's number ends the
//      exchange as Rejected; the accepted reply ends it. The deadline, a lagged or a closed
//      subscription end it as Timeout(limit). Nothing is retried.
//
// Building a new operation on the channel (for instance a Joy-Con 2 or macro transfer):
//
//   auto rx = client.link().subscribe();
//   auto seq = co_await send_request(client, UsbMessageKind::Jc2Control, payload);
//   if (!seq) return seq.error();
//   auto reply = co_await wait_reply(client, rx, *seq, limit, [](const OndrelUsbFrame& f) {
//     return f.kind == UsbMessageKind::Ack || f.kind == UsbMessageKind::Jc2Event;
//   });
//   // reply: the accepted frame (payload not yet parsed) or the OndrelDeviceError.
//
// All operations run on the caller's task; several may wait at once on one client, each on
// its own subscription, and each picks its reply by sequence number.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <zv/core/async_broadcast.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/protocol/ondrel_usb.hpp>
#include <zv/usb/ondrel_usb_channel.hpp>

namespace zv::device_ondrel::usb_control {

using protocol::ondrel_usb::OndrelEvent;
using protocol::ondrel_usb::OndrelUsbFrame;
using protocol::ondrel_usb::UsbMessageKind;
using usb::ondrel_usb_channel::DeviceBackend;
using usb::ondrel_usb_channel::InboundReceiver;

inline constexpr std::size_t event_capacity = 64;
// Slices of an SMP request and the pause after each one: the adapter's SMP receive buffer
// takes one 128-byte frame at a time.
inline constexpr std::size_t smp_slice = 128;
inline constexpr std::chrono::microseconds smp_slice_pause{500};

// When the next SmpData frame may go, and how early the wait for that moment wakes: the timer
// wakes the loop some tens of microseconds late, a tenth of the pause, so it is set that much
// ahead and the rest is waited out on the clock. The lead follows the middle of the wake-ups'
// lateness: half of them then spend nothing on the clock and the other half send a few
// microseconds late, where a lead set for the later ones would make every frame wait on the
// clock. The first wake-up sets it; a rare one delayed by a busy machine moves it a step, not
// by its whole delay. Some hosts (a virtual machine's, where the processor is given up while
// the loop sleeps) wake a sleep now and then a millisecond late, however short it was: no lead
// helps there, and the frames' lateness, averaged over the last hundred or so, says so. The
// pacing then waits whole pauses on the clock for a while (a second's worth of frames) and tries
// the timer again afterwards. A frame later than a whole pause counts as a pause late. Used by
// one SMP exchange at a time.
struct SmpPacing {
  static constexpr std::chrono::nanoseconds step = std::chrono::microseconds(1);
  static constexpr std::chrono::nanoseconds most_early = smp_slice_pause / 5;
  // The average lateness of frames past which the timer is not trusted, and for how many frames.
  static constexpr std::chrono::nanoseconds late_budget = smp_slice_pause / 50;
  static constexpr int average_over = 128;  // frames: the newest one's weight in the average
  static constexpr int on_the_clock_for = 2048;

  std::chrono::steady_clock::time_point ready_at{};
  std::chrono::nanoseconds late{0};
  bool woken = false;                    // a wake-up has set `late`
  std::chrono::nanoseconds late_avg{0};  // how late recent frames went, on average
  int on_the_clock = 0;                  // frames left that wait their whole pause on the clock

  // Whether the next frame's wait sleeps on the timer (else it is waited out on the clock).
  bool timed() const { return on_the_clock == 0; }
  // How long before `ready_at` the timer is set.
  std::chrono::nanoseconds lead() const { return std::min(late, most_early); }
  // A timed wait ended `lateness` after the time the timer was set for.
  void note_wake(std::chrono::nanoseconds lateness) {
    const auto over = std::clamp(lateness - lead(), std::chrono::nanoseconds{0},
                                 std::chrono::nanoseconds{smp_slice_pause});
    late_avg += (over - late_avg) / average_over;
    // One later than expected raises the estimate a step, any other lowers it a step.
    if (!woken)
      late = std::clamp(lateness, std::chrono::nanoseconds{0}, most_early);
    else if (lateness > late)
      late = std::min(late + step, most_early);
    else
      late = std::max(late - step, std::chrono::nanoseconds{0});
    woken = true;
    if (late_avg > late_budget) {
      on_the_clock = on_the_clock_for;
      late_avg = std::chrono::nanoseconds{0};
    }
  }
  // A wait spent on the clock ended.
  void note_clock_wait() {
    if (on_the_clock > 0) --on_the_clock;
  }
};

class UsbControlClient {
 public:
  explicit UsbControlClient(std::shared_ptr<DeviceBackend> link);
  // The counter's value, then one more (wrapping after 0xFFFFFFFF).
  std::uint32_t next_sequence() { return seq_.fetch_add(1); }
  DeviceBackend& link() { return *link_; }
  const std::shared_ptr<DeviceBackend>& shared_link() const { return link_; }
  // Adapter events (OndrelEvent frames) that arrive during exchanges, from now on.
  core::BroadcastReceiver<OndrelEvent> events() const { return events_.subscribe(); }
  // A frame no exchange waited for: its event, if it holds one, is published.
  void handle_unsolicited(std::span<const std::uint8_t> bytes);
  SmpPacing& smp_pacing() { return pacing_; }
  // How many frames were handed to the link so far (each may have reached the adapter).
  std::uint64_t frames_sent() const { return frames_sent_; }
  void note_frame_sent() { ++frames_sent_; }
  // `ex` (the caller's strand) in a scope no stop reaches, for what must go out whole once it
  // has begun: made once, and again only for another strand.
  const asio::any_io_executor& beyond_stop(const asio::any_io_executor& ex);

 private:
  std::shared_ptr<DeviceBackend> link_;
  std::optional<asio::any_io_executor> beyond_stop_;
  SmpPacing pacing_;
  std::uint64_t frames_sent_ = 0;
  core::Broadcast<OndrelEvent> events_{event_capacity};
  std::atomic<std::uint32_t> seq_{1};
};

// Steps 2 and 3: stamps, encodes and sends one request; its sequence number.
asio::awaitable<DeviceResult<std::uint32_t>> send_request(UsbControlClient& client, UsbMessageKind kind,
                                                          std::vector<std::uint8_t> payload);

// Step 4 for frames with sequence number `seq`: `accept` picks the reply among them.
using ReplyFilter = std::function<bool(const OndrelUsbFrame&)>;
asio::awaitable<DeviceResult<OndrelUsbFrame>> wait_reply(UsbControlClient& client, InboundReceiver& rx,
                                                         std::uint32_t seq, std::chrono::nanoseconds limit,
                                                         ReplyFilter accept);

// StatusQuery, and the adapter's StatusSnapshot.
asio::awaitable<DeviceResult<protocol::ondrel_usb::StatusSnapshot>> transact(UsbControlClient& client,
                                                                             std::chrono::nanoseconds limit);
// The kind that the first Ack for `seq` names (the caller has sent the request on `rx`'s
// subscription).
asio::awaitable<DeviceResult<UsbMessageKind>> wait_ack(UsbControlClient& client, InboundReceiver& rx, std::uint32_t seq,
                                                       std::chrono::nanoseconds limit);
// One request answered by an Ack: reboot, device-type switch, session-key write, DFU prepare,
// role switch, unpair. The kind the Ack names.
asio::awaitable<DeviceResult<UsbMessageKind>> acknowledged(UsbControlClient& client, UsbMessageKind kind,
                                                           std::vector<std::uint8_t> payload,
                                                           std::chrono::nanoseconds limit);
// SessionKeyRead: the stored key; a refusal is Rejected with the adapter's code and reason.
asio::awaitable<DeviceResult<std::uint64_t>> read_session_key(UsbControlClient& client, std::chrono::nanoseconds limit);

// A control signal, acknowledged and echoed: both must arrive within the limit.
struct ControlSignalOutcome {
  UsbMessageKind accepted = UsbMessageKind::Ack;
  protocol::ondrel_usb::ReportEchoPayload echo;
};
asio::awaitable<DeviceResult<ControlSignalOutcome>> send_control_signal(UsbControlClient& client,
                                                                        std::uint8_t signal_type,
                                                                        std::span<const std::uint8_t> report,
                                                                        std::chrono::nanoseconds limit);

// One SMP request out in SmpData slices (128 bytes, a 500 µs pause after each), one SMP
// response back from the SmpResponse frames that carry the sequence number of one of the
// request's slices, joined up to the length the SMP header announces: the first SMP frame among
// them that answers the request (protocol::smp::answers); another one is passed over whole. A
// Nack for the request, or a transfer that does not decode, ends it. The pause after a request's
// last slice is taken before the client's next SmpData frame rather than before the response is
// read, so that the response and the work between two requests fit inside it. The command's stop
// is looked at before the first slice only: a request whose first slice went out goes out whole
// (the adapter would take the next request's slices for its rest), and the stop then ends the
// wait for its answer.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> smp_transact(std::chrono::nanoseconds limit,
                                                                      UsbControlClient& client,
                                                                      std::span<const std::uint8_t> request);

}  // namespace zv::device_ondrel::usb_control
