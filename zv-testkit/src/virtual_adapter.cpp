/*
 * Plays an adapter at the far end of a fake BLE link: it advertises, lists its characteristics and
 * answers writes with notifications. The configured protocol decides which characteristics are
 * listed, while the write handler goes by the characteristic alone. In the framed exchange a
 * session key is stored, acknowledged and followed by a reboot request, and the link drops once
 * the host approves that. Answers go through one reply function, which is where losses, floods and
 * delays are put in.
 */
#include <zv/testkit/virtual_adapter.hpp>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>

namespace zv::testkit {

namespace pb = zv::platform::ble;
namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
namespace oi = zv::protocol::ondrel_info;

namespace {
core::Bytes frame(std::uint8_t type, core::Bytes payload) {
  // A payload that cannot be encoded gives an empty value, which is then sent as it is.
  auto f = o::encode_info_frame(type, payload);
  return f ? *f : core::Bytes{};
}
}  // namespace

VirtualAdapter::VirtualAdapter(VirtualAdapterConfig config, VirtualAdapterFaults faults)
    : config_(std::move(config)), faults_(faults) {}

std::string VirtualAdapter::id() const { return config_.address; }

pb::PeripheralProperties VirtualAdapter::advertisement() const {
  pb::PeripheralProperties p;
  p.local_name = config_.protocol == VirtualAdapterConfig::Protocol::Legacy ? "Tarnwise Link" : "Ondrel";
  p.rssi = -50;
  // The device type and the bonded flag come first and the device id follows the five leading
  // bytes, so the advertisement shows a type changed by an earlier write.
  core::Bytes md{config_.device_type, static_cast<std::uint8_t>(config_.bonded ? 1 : 0), 0, 7, 2};
  md.insert(md.end(), config_.device_id.begin(), config_.device_id.end());
  p.manufacturer_data.emplace_back(0xFFFF, md);
  p.services.push_back(k::handshake_service_uuid());
  return p;
}

std::vector<pb::Service> VirtualAdapter::gatt_services() const {
  const auto hs = k::handshake_service_uuid();
  pb::Service s{.uuid = hs, .primary = true, .characteristics = {}};
  s.characteristics.push_back({k::device_id_char_uuid(), hs, pb::prop_read, {}});
  s.characteristics.push_back({k::firmware_version_char_uuid(), hs, pb::prop_read, {}});
  // V07 gets the request and response pair, Legacy one characteristic for both directions; another
  // protocol is left with the two readable ones.
  if (config_.protocol == VirtualAdapterConfig::Protocol::V07) {
    s.characteristics.push_back({o::control_request_char_uuid(), hs, pb::prop_write, {}});
    s.characteristics.push_back({o::control_response_char_uuid(), hs, pb::prop_notify, {}});
  } else if (config_.protocol == VirtualAdapterConfig::Protocol::Legacy) {
    s.characteristics.push_back({k::session_key_char_uuid(), hs, pb::prop_write | pb::prop_notify, {}});
  }
  return {s};
}

void VirtualAdapter::on_connect(std::shared_ptr<FakeLink> link) { link_ = link; }
void VirtualAdapter::on_disconnect() { link_.reset(); }
void VirtualAdapter::on_subscription(const core::Uuid&, bool) {}

pb::BackendResult<core::Bytes> VirtualAdapter::on_read(const core::Uuid& ch) {
  if (ch == k::device_id_char_uuid()) return core::Bytes(config_.device_id.begin(), config_.device_id.end());
  if (ch == k::firmware_version_char_uuid()) return config_.firmware_version;
  return std::unexpected(pb::BleBackendError{"read not permitted"});
}

pb::BackendResult<void> VirtualAdapter::on_write(const core::Uuid& ch, core::Bytes value, pb::WriteType, ArrivalTime) {
  if (ch == o::control_request_char_uuid()) {
    handle_control(value);
    return {};
  }
  // The unframed exchange: exactly eight bytes are taken as the key and echoed unchanged. Another
  // length falls through to the refusal below.
  if (ch == k::session_key_char_uuid() && value.size() == 8) {
    std::array<std::uint8_t, 8> key{};
    std::copy(value.begin(), value.end(), key.begin());
    key_ = key;
    reply(k::session_key_char_uuid(), value);
    return {};
  }
  return std::unexpected(pb::BleBackendError{"write not permitted"});
}

void VirtualAdapter::handle_control(const core::Bytes& bytes) {
  const auto f = o::decode_info_frame(bytes);
  const auto resp = o::control_response_char_uuid();
  switch (f.frame_type) {
    case o::DEVICE_TYPE_WRITE_REQ: {
      if (faults_.reject_device_type || f.payload.empty()) {
        reply(resp, frame(o::DEVICE_TYPE_WRITE_ACK, oi::DeviceTypeWriteAck{1}.to_bytes()));
        return;
      }
      // With this fault the write is acknowledged as done but the old type stays, so the mismatch
      // shows when the host reads the type back.
      if (!faults_.report_other_device_type) config_.device_type = f.payload[0];
      reply(resp, frame(o::DEVICE_TYPE_WRITE_ACK, oi::DeviceTypeWriteAck{0}.to_bytes()));
      return;
    }
    case o::DEVICE_TYPE_READ_REQ: {
      const oi::DeviceTypeReadAck ack{static_cast<std::uint8_t>(faults_.refuse_device_type_read ? 1 : 0),
                                      config_.device_type};
      reply(resp, frame(o::DEVICE_TYPE_READ_ACK, ack.to_bytes()));
      return;
    }
    case o::SESSION_KEY_WRITE_REQ: {
      // A key of the wrong length gets no answer at all, so the host has to rely on its own
      // timeout.
      if (f.payload.size() != 8) return;
      std::array<std::uint8_t, 8> key{};
      std::copy(f.payload.begin(), f.payload.end(), key.begin());
      key_ = key;
      // With this fault the acknowledgement is left out altogether, and the reboot request is the
      // first thing the host hears.
      if (!faults_.reboot_before_ack) {
        oi::SessionKeyWriteAck echo{.status = 0, .key = key};
        // Spoils the echo alone: a first byte of 0x12 goes back as 0xED, while key_ keeps what was
        // written.
        if (faults_.corrupt_key_echo) echo.key[0] ^= 0xFF;
        auto ack = echo.to_bytes();
        if (faults_.short_key_ack) ack.pop_back();
        reply(resp, frame(o::SESSION_KEY_WRITE_ACK, ack));
      }
      reply(resp, frame(o::REBOOT_REQ,
                        protocol::ondrel_info::RebootReq{protocol::ondrel_info::RebootReason::SessionKey}.to_bytes()));
      return;
    }
    case o::REBOOT_ACK:
      // The first payload byte must be 0 for approval; a refusal or an empty payload leaves the
      // link up and the count unchanged.
      if (!f.payload.empty() && f.payload[0] == 0) {
        reboot_approved_ = true;
        ++reboots_;
        // The adapter reboots: the link drops after the write is answered.
        auto link = link_.lock();
        if (link) asio::post(link->executor(), [link] { link->drop(); });
      }
      return;
    default:
      return;
  }
}

void VirtualAdapter::reply(const core::Uuid& ch, core::Bytes value) {
  // A link already gone makes the answer vanish without using up one of the counted losses.
  auto link = link_.lock();
  if (!link) return;
  // Counts answers, not exchanges: with a value of 1, a framed key write loses its acknowledgement
  // but its reboot request still goes out.
  if (faults_.drop_replies > 0) {
    --faults_.drop_replies;
    return;
  }
  // These go out at once, ahead of the real answer even when that is delayed. A flood of 3 sends
  // payloads 0, 1 and 2.
  for (int i = 0; i < faults_.flood; ++i) link->notify(ch, frame(0x7E, {static_cast<std::uint8_t>(i)}));
  if (faults_.reply_delay.count() == 0) {
    // Answered after the write completes, as a real peer would.
    asio::post(link->executor(), [link, ch, value = std::move(value)]() mutable { link->notify(ch, std::move(value)); });
    return;
  }
  // The handler holds the timer itself; without that the timer would be destroyed on return and
  // the wait cancelled.
  auto timer = std::make_shared<asio::steady_timer>(link->executor(), faults_.reply_delay);
  timer->async_wait([timer, link, ch, value = std::move(value)](std::error_code) mutable {
    link->notify(ch, std::move(value));
  });
}

}  // namespace zv::testkit
