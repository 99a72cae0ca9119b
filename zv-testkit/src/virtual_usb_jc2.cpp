// The virtual USB adapter's Joy-Con 2 mode: activation, links and the state queries.
#include <zv/testkit/virtual_usb_adapter.hpp>

namespace zv::testkit {

namespace ou = zv::protocol::ondrel_usb;
using ou::UsbMessageKind;

void VirtualUsbAdapter::set_firmware(std::string version) {
  std::lock_guard lk(m_);
  firmware_ = std::move(version);
}

VirtualJc2 VirtualUsbAdapter::jc2_state() const {
  std::lock_guard lk(m_);
  return jc2_;
}

// Called with m_ held.
void VirtualUsbAdapter::answer_jc2(const ou::OndrelUsbFrame& r) {
  const auto seq = r.request_id;
  jc2_.frames.push_back(r.payload);
  auto refuse = [&](ou::NackCode code) {
    reply(UsbMessageKind::Nack, seq, {static_cast<std::uint8_t>(r.kind), static_cast<std::uint8_t>(code), 0});
  };
  if (r.payload.empty()) return refuse(ou::NackCode::MalformedPayload);
  // A short snapshot set up by a test is answered as set; only the bytes it has move.
  auto set = [st = &jc2_.status](std::size_t i, std::uint8_t v) {
    if (i < st->size()) (*st)[i] = v;
  };
  const auto sub = r.payload[0];
  const auto n = r.payload.size();
  switch (sub) {
    case 0x00:  // deactivate: off, every link closed
      set(0, 0);
      set(1, 0);
      set(2, 0);
      ack(r.kind, seq);
      return;
    case 0x01:  // activate: scanning for the target
      if (n != 2 || r.payload[1] > 2) return refuse(ou::NackCode::MalformedPayload);
      set(0, 1);
      ack(r.kind, seq);
      return;
    case 0x03:
      reply(UsbMessageKind::Jc2Event, seq, jc2_.status);
      return;
    case 0x04:  // disconnect left 0, right 1, both 0xFF
      if (n != 2 || (r.payload[1] > 1 && r.payload[1] != 0xFF)) return refuse(ou::NackCode::MalformedPayload);
      if (r.payload[1] != 1) set(1, 0);
      if (r.payload[1] != 0) set(2, 0);
      ack(r.kind, seq);
      return;
    case 0x05:
    case 0x06:
      if (n != 1) return refuse(ou::NackCode::MalformedPayload);
      ack(r.kind, seq);
      return;
    case 0x13:
      reply(UsbMessageKind::Jc2Event, seq, jc2_.family);
      return;
    default:
      return refuse(ou::NackCode::NotImplemented);
  }
}

}  // namespace zv::testkit
