/*
 * Plays the far end of a link to a FakeGattServer: it subscribes as a central, records each
 * notification and writes back the replies an adapter would give. connect installs the callback,
 * on_notification sorts a value into reports or info frames and picks the reply, and answer
 * applies the configured faults before handing the frames to the executor. A mode change or an
 * accepted reboot ends in reboot_into, which cycles the subscriptions. The mutex m_ guards the
 * records, mode and faults, and is released before jc2_ handles a request or the server is called.
 */
#include <zv/testkit/virtual_adapter_host.hpp>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::testkit {

namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
namespace oi = zv::protocol::ondrel_info;

namespace {

core::Uuid report_char(ble::DeviceMode mode) {
  return mode == ble::DeviceMode::Kbm     ? k::kbm_report_char_uuid()
         : mode == ble::DeviceMode::NsPro ? k::nspro_report_char_uuid()
                                          : k::xbox_report_char_uuid();
}

core::Bytes jc2_ack(std::uint8_t status, std::uint8_t sub, const core::Bytes& payload) {
  return *o::encode_info_frame(o::JC2_ACK, oi::Jc2ControlAck{status, sub, payload}.to_bytes());
}

}  // namespace

VirtualAdapterHost::VirtualAdapterHost(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex,
                                       ble::DeviceMode mode, VirtualJc2Config jc2)
    : server_(std::move(server)), ex_(std::move(ex)), mode_(mode), jc2_(std::make_shared<VirtualJc2Server>(jc2)) {}

// Takes a server made by the caller, so its mapping and request log can be shared with this host
// or outlive it.
VirtualAdapterHost::VirtualAdapterHost(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex,
                                       ble::DeviceMode mode, std::shared_ptr<VirtualJc2Server> jc2)
    : server_(std::move(server)), ex_(std::move(ex)), mode_(mode), jc2_(std::move(jc2)) {}

// Polls by reposting itself until the server advertises, so other work on ex_ can run between
// checks. The weak pointer ends the loop once the last owner drops the host.
void VirtualAdapterHost::connect_once_advertising() {
  asio::post(ex_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (self->server_->advertising())
      self->connect();
    else
      self->connect_once_advertising();
  });
}

void VirtualAdapterHost::connect() {
  // The host owns the server and the server keeps this callback, so a strong capture would form a
  // cycle that frees neither.
  std::weak_ptr<VirtualAdapterHost> weak = weak_from_this();
  server_->on_central_notification([weak](const core::Uuid& ch, const core::Bytes& v) {
    if (auto self = weak.lock()) self->on_notification(ch, v);
  });
  server_->central_subscribe(k::info_tx_char_uuid(), true);
  server_->central_subscribe(report_char(mode()), true);
  // Goes through answer, so drop_replies, flood and reply_delay apply to the announcement as well.
  if (announce_) answer({*o::encode_info_frame(0x8C, core::Bytes{0, 0})}, false);
}

void VirtualAdapterHost::request_reboot(std::uint8_t reason) {
  const protocol::ondrel_info::RebootReq request{static_cast<protocol::ondrel_info::RebootReason>(reason)};
  // Written directly and not through answer, so the reply faults do not touch it. The returning
  // REBOOT_ACK is counted in on_notification.
  server_->central_write(k::info_rx_char_uuid(), *o::encode_info_frame(o::REBOOT_REQ, request.to_bytes()));
}

int VirtualAdapterHost::reboot_acks() const {
  std::lock_guard lk(m_);
  return reboot_acks_;
}

std::vector<core::Bytes> VirtualAdapterHost::reports() const {
  std::lock_guard lk(m_);
  std::vector<core::Bytes> out;
  for (const auto& [ch, r] : reports_) out.push_back(r);
  return out;
}

// Reports are stored with the characteristic they came on, so those of an earlier mode can still
// be picked out after a switch.
std::vector<core::Bytes> VirtualAdapterHost::reports_of(ble::DeviceMode mode) const {
  std::lock_guard lk(m_);
  std::vector<core::Bytes> out;
  for (const auto& [ch, r] : reports_)
    if (ch == report_char(mode)) out.push_back(r);
  return out;
}

std::vector<core::Bytes> VirtualAdapterHost::info_frames() const {
  std::lock_guard lk(m_);
  return info_;
}

// Empties both lists under one lock, so a notification lands wholly in this batch or in the next.
// info_received_ is left alone and keeps the running total.
VirtualAdapterHost::Received VirtualAdapterHost::take_received() {
  Received out;
  std::lock_guard lk(m_);
  out.reports.reserve(reports_.size());
  for (auto& [ch, r] : reports_) out.reports.push_back(std::move(r));
  reports_.clear();
  out.info_frames.swap(info_);
  return out;
}

std::size_t VirtualAdapterHost::info_frames_received() const {
  std::lock_guard lk(m_);
  return info_received_;
}

ble::DeviceMode VirtualAdapterHost::mode() const {
  std::lock_guard lk(m_);
  return mode_;
}

void VirtualAdapterHost::on_notification(const core::Uuid& ch, const core::Bytes& value) {
  if (ch != k::info_tx_char_uuid()) {
    std::lock_guard lk(m_);
    reports_.push_back({ch, value});
    return;
  }
  const auto f = o::decode_info_frame(value);
  std::vector<core::Bytes> frames;
  bool reboot = false;
  {
    std::lock_guard lk(m_);
    info_.push_back(value);
    ++info_received_;
    if (f.frame_type == o::REBOOT_ACK) {
      ++reboot_acks_;
      // answer_session set dfu_pending_ when it queued the reboot request, and this ack completes
      // that exchange. leave is posted so that unsubscribing does not run inside this callback
      // with m_ held.
      if (dfu_pending_ && records_.dfu_leaves) {
        dfu_pending_ = false;
        auto self = shared_from_this();
        asio::post(ex_, [self] { self->leave(); });
      }
      return;
    }
  }
  // answer_session locks m_ itself, hence the scope closed above. The empty branch falls through
  // to answer below, while false lets the remaining types be tried.
  if (answer_session(f.frame_type, f.payload, frames, reboot)) {
  } else if (f.frame_type == o::JC2_REQ && !f.payload.empty()) {
    const std::uint8_t sub = f.payload[0];
    const core::Bytes params(f.payload.begin() + 1, f.payload.end());
    auto a = jc2_->handle(sub, params);
    // Returns ahead of the fault counters below, so a silent request uses none of them up.
    if (a.silent) return;
    std::lock_guard lk(m_);
    // Puts an ack for another sub-command ahead of the real one: a request 0x01 is first answered
    // for 0x41.
    if (faults_.foreign_acks > 0) {
      --faults_.foreign_acks;
      frames.push_back(jc2_ack(0, static_cast<std::uint8_t>(sub ^ 0x40), {}));
    }
    // The server's own error wins over ack_status, and refuse_jc2 overrides both. The request has
    // already been handled by now, so a refusal here does not undo a state change.
    std::uint8_t status = a.status != 0 ? a.status : ack_status;
    if (faults_.refuse_jc2 > 0) {
      --faults_.refuse_jc2;
      status = 0x05;
    }
    frames.push_back(jc2_ack(status, sub, a.payload));
    for (const auto& [type, payload] : a.then) frames.push_back(*o::encode_info_frame(type, payload));
  } else if (f.frame_type == o::MACRO_REQ && !f.payload.empty()) {
    const std::uint8_t sub = f.payload[0];
    auto a = macros_->handle(sub, core::Bytes(f.payload.begin() + 1, f.payload.end()));
    core::Bytes body{a.status, sub};
    body.insert(body.end(), a.payload.begin(), a.payload.end());
    frames.push_back(*o::encode_info_frame(o::MACRO_ACK, body));
  } else if (f.frame_type == o::DEVICE_TYPE_WRITE_REQ) {
    std::lock_guard lk(m_);
    const bool ok =
        !faults_.reject_device_type && f.payload.size() == 1 && ble::device_mode_from_wire(f.payload[0]).has_value();
    const oi::DeviceTypeWriteAck ack{static_cast<std::uint8_t>(ok ? 0 : 1)};
    // Withholding the ack does not stop an accepted change: the reboot request and the new mode
    // still follow.
    if (!faults_.reboot_without_ack) frames.push_back(*o::encode_info_frame(o::DEVICE_TYPE_WRITE_ACK, ack.to_bytes()));
    if (ok) {
      const protocol::ondrel_info::RebootReq request{protocol::ondrel_info::RebootReason::DeviceType};
      frames.push_back(*o::encode_info_frame(o::REBOOT_REQ, request.to_bytes()));
      // Set before answer runs, because the deferred send reads mode() to choose which report
      // characteristic to subscribe to.
      mode_ = *ble::device_mode_from_wire(f.payload[0]);
      reboot = true;
    }
  } else if (f.frame_type == protocol::ondrel_info::DFU_REQ) {
    // Reached when dfu_switch is off and answer_session passed the request on. Status 0 is sent
    // and no reboot follows.
    frames.push_back(*o::encode_info_frame(oi::DFU_ACK, oi::DfuAck{0}.to_bytes()));
  } else {
    return;
  }
  answer(std::move(frames), reboot);
}

void VirtualAdapterHost::answer(std::vector<core::Bytes> frames, bool then_reboot) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lk(m_);
    // A dropped reply loses its reboot too, since then_reboot is acted on only in send.
    if (faults_.drop_replies > 0) {
      --faults_.drop_replies;
      return;
    }
    std::vector<core::Bytes> all;
    // Filler frames go ahead of the real ones, numbered by the low byte of i: a flood of 3 gives
    // the payloads 0 0, 0 1 and 0 2.
    for (int i = 0; i < faults_.flood; ++i)
      all.push_back(*o::encode_info_frame(0x8C, core::Bytes{0, static_cast<std::uint8_t>(i)}));
    all.insert(all.end(), frames.begin(), frames.end());
    frames = std::move(all);
    delay = faults_.reply_delay;
  }
  auto self = shared_from_this();
  auto send = [self, frames = std::move(frames), then_reboot] {
    for (const auto& f : frames) self->server_->central_write(k::info_rx_char_uuid(), f);
    if (then_reboot) self->reboot_into(self->mode());
  };
  // Written back from the adapter's side, after the notification completes.
  if (delay.count() == 0) {
    asio::post(ex_, std::move(send));
    return;
  }
  // The handler holds the timer, since destroying it on return would cancel the wait.
  auto timer = std::make_shared<asio::steady_timer>(ex_, delay);
  timer->async_wait([timer, send = std::move(send)](std::error_code) { send(); });
}

// All three report characteristics are dropped because mode_ already holds the new mode and the
// old one is not kept.
void VirtualAdapterHost::reboot_into(ble::DeviceMode mode) {
  // The adapter drops its subscriptions while it reboots and comes back in its new mode.
  for (auto m : {ble::DeviceMode::Kbm, ble::DeviceMode::NsPro, ble::DeviceMode::Xbox360})
    server_->central_subscribe(report_char(m), false);
  server_->central_subscribe(k::info_tx_char_uuid(), false);
  server_->central_subscribe(k::info_tx_char_uuid(), true);
  server_->central_subscribe(report_char(mode), true);
}

}  // namespace zv::testkit
