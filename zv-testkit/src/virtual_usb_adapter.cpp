#include <zv/testkit/virtual_usb_adapter.hpp>

namespace zv::testkit {

namespace pu = zv::platform::usb;
namespace ou = zv::protocol::ondrel_usb;
using ou::UsbMessageKind;

namespace {

constexpr std::uint8_t vendor_out = 0x03;
constexpr std::uint8_t vendor_in = 0x83;

}  // namespace

VirtualUsbAdapter::VirtualUsbAdapter(std::string bus_id, std::string serial, std::uint16_t vendor_id,
                                     std::uint16_t product_id)
    : bus_id_(std::move(bus_id)), serial_(std::move(serial)), vendor_id_(vendor_id), product_id_(product_id) {}

pu::DeviceEntry VirtualUsbAdapter::entry() const {
  pu::DeviceEntry e;
  e.bus_id = bus_id_;
  e.vendor_id = vendor_id_;
  e.product_id = product_id_;
  e.device_release = 0x0103;
  e.manufacturer = manufacturer_;
  e.product = product_;
  if (!serial_.empty()) e.serial_number = serial_;
  e.interfaces = {{0, 0x02, 0x02, 0x01}, {1, 0x0A, 0x00, 0x00}, {2, 0xFF, 0xA1, 0x01}};
  return e;
}

void VirtualUsbAdapter::set_strings(std::string manufacturer, std::string product) {
  manufacturer_ = std::move(manufacturer);
  product_ = std::move(product);
}

std::vector<pu::AltSetting> VirtualUsbAdapter::configuration() const {
  return {{0, 0, {{0x81, pu::TransferType::Interrupt}}},
          {1, 0, {{0x02, pu::TransferType::Bulk}, {0x82, pu::TransferType::Bulk}}},
          {2, 0, {{vendor_out, pu::TransferType::Bulk}, {vendor_in, pu::TransferType::Bulk}}}};
}

void VirtualUsbAdapter::on_open(std::shared_ptr<FakeUsbPort> port) {
  std::lock_guard lk(m_);
  port_ = std::move(port);
  ++opens_;
}

void VirtualUsbAdapter::on_close() {
  {
    std::lock_guard lk(m_);
    port_.reset();
    streaming_ = false;
    ++stream_generation_;
  }
  stream_cv_.notify_all();
}

ou::AdapterDeviceType VirtualUsbAdapter::device_type() const {
  std::lock_guard lk(m_);
  return type_;
}
std::optional<std::uint64_t> VirtualUsbAdapter::session_key() const {
  std::lock_guard lk(m_);
  return key_;
}
void VirtualUsbAdapter::set_session_key(std::optional<std::uint64_t> key) {
  std::lock_guard lk(m_);
  key_ = key;
}
std::uint8_t VirtualUsbAdapter::ble_role() const {
  std::lock_guard lk(m_);
  return role_;
}
int VirtualUsbAdapter::reboots() const {
  std::lock_guard lk(m_);
  return reboots_;
}
int VirtualUsbAdapter::opens() const {
  std::lock_guard lk(m_);
  return opens_;
}
void VirtualUsbAdapter::on_smp_request(std::function<void(const SmpRequestSeen&)> f) {
  std::lock_guard lk(m_);
  smp_.on_request = std::move(f);
}

std::vector<ou::OndrelUsbFrame> VirtualUsbAdapter::requests() const {
  std::lock_guard lk(m_);
  return requests_;
}

void VirtualUsbAdapter::on_out(std::uint8_t endpoint, core::Bytes data) {
  if (endpoint != vendor_out) return;
  const auto arrived = std::chrono::steady_clock::now();
  auto f = ou::decode_frame(data);
  if (!f) return;  // the firmware drops what it cannot read
  std::lock_guard lk(m_);
  requests_.push_back(std::move(*f));
  if (!port_) return;
  // The firmware answers after the host's transfer has completed, so the host's transfer does
  // not last as long as the adapter's work.
  port_->later([weak = weak_from_this(), at = requests_.size() - 1, arrived] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lk(self->m_);
    self->answer(self->requests_[at], arrived);
  });
}

void VirtualUsbAdapter::reply(UsbMessageKind kind, std::uint32_t seq, core::Bytes payload) {
  if (!port_) return;
  ou::OndrelUsbFrame f{.kind = kind, .flags = 0, .request_id = seq, .payload = std::move(payload)};
  auto bytes = ou::encode_frame(f);
  if (bytes) port_->to_host(std::move(*bytes));
}

void VirtualUsbAdapter::ack(UsbMessageKind kind, std::uint32_t seq) {
  if (faults_.jc2_event_before_ack && kind == UsbMessageKind::Jc2Control)
    reply(UsbMessageKind::Jc2Event, seq, jc2_.status);
  reply(UsbMessageKind::Ack, seq, {static_cast<std::uint8_t>(kind)});
}

void VirtualUsbAdapter::answer(const ou::OndrelUsbFrame& r, std::chrono::steady_clock::time_point arrived) {
  const auto seq = r.request_id;
  if (faults_.silent.contains(r.kind)) return;
  if (faults_.noise_before_reply && r.kind != UsbMessageKind::SmpData) {
    auto bad = ou::encode_frame({.kind = UsbMessageKind::Ack, .request_id = seq, .payload = {0x01}});
    if (bad && port_) {
      bad->back() ^= 0xFF;  // checksum no longer matches
      port_->to_host(std::move(*bad));
    }
    ack(r.kind, seq + 1000);
    reply(UsbMessageKind::StatusSnapshot, seq + 1000, ou::StatusSnapshot{}.to_bytes());
    const std::string code = "NOISE", msg = "unrelated event";
    core::Bytes ev{2, static_cast<std::uint8_t>(code.size()), static_cast<std::uint8_t>(msg.size()), 0};
    ev.insert(ev.end(), code.begin(), code.end());
    ev.insert(ev.end(), msg.begin(), msg.end());
    reply(UsbMessageKind::OndrelEvent, seq, ev);
    if (r.kind == UsbMessageKind::StatusQuery) ack(r.kind, seq);
  }
  if (auto it = faults_.nack.find(r.kind); it != faults_.nack.end()) {
    core::Bytes p{static_cast<std::uint8_t>(r.kind), static_cast<std::uint8_t>(it->second.first),
                  static_cast<std::uint8_t>(it->second.second.size())};
    p.insert(p.end(), it->second.second.begin(), it->second.second.end());
    reply(UsbMessageKind::Nack, seq, std::move(p));
    return;
  }
  switch (r.kind) {
    case UsbMessageKind::StatusQuery: {
      ou::StatusSnapshot s;
      s.device_id = "0011223344556677";
      s.device_type = type_;
      s.firmware_version = firmware_;
      s.firmware_hash = "a1b2c3d4e5f60718";
      s.ble_state = ou::AdapterBleState::Advertising;
      s.uptime_secs = 3600;
      s.capabilities = {1, 1, 1024, true, true, true, true, 256};
      s.recent_log_count = 12;
      reply(UsbMessageKind::StatusSnapshot, seq, s.to_bytes());
      return;
    }
    case UsbMessageKind::ControlSignal:
      ack(r.kind, seq);
      reply(UsbMessageKind::ReportEcho, seq, r.payload);
      return;
    case UsbMessageKind::Reboot:
      ++reboots_;
      ack(r.kind, seq);
      // The adapter starts again through its bootloader, as at an OS reset over SMP.
      smp_.restart();
      return;
    case UsbMessageKind::DeviceTypeSwitch:
      if (r.payload.size() != 1 || r.payload[0] < 1 || r.payload[0] > 3) break;
      type_ = static_cast<ou::AdapterDeviceType>(r.payload[0]);
      ack(r.kind, seq);
      return;
    case UsbMessageKind::SessionKeyWrite: {
      if (r.payload.size() != 8) break;
      std::uint64_t k = 0;
      for (int i = 7; i >= 0; --i) k = k << 8 | r.payload[static_cast<std::size_t>(i)];
      key_ = k;
      ack(r.kind, seq);
      return;
    }
    case UsbMessageKind::SessionKeyRead: {
      if (!key_) {
        const std::string t = "No session key stored";
        core::Bytes p{static_cast<std::uint8_t>(r.kind), static_cast<std::uint8_t>(ou::NackCode::NotFound),
                      static_cast<std::uint8_t>(t.size())};
        p.insert(p.end(), t.begin(), t.end());
        reply(UsbMessageKind::Nack, seq, std::move(p));
        return;
      }
      reply(UsbMessageKind::SessionKeyRead, seq, ou::encode_session_key_payload(*key_));
      return;
    }
    case UsbMessageKind::RoleSwitch:
      if (r.payload.size() != 1 || r.payload[0] < 1 || r.payload[0] > 2) break;
      role_ = r.payload[0];
      ack(r.kind, seq);
      return;
    case UsbMessageKind::Unpair:
      key_.reset();
      ack(r.kind, seq);
      return;
    case UsbMessageKind::DfuPrepare:
      ack(r.kind, seq);
      return;
    case UsbMessageKind::Jc2Control:
      answer_jc2(r);
      return;
    case UsbMessageKind::MacroControl:
      answer_macro(r);
      return;
    case UsbMessageKind::SmpData: {
      auto replies = smp_.feed(r.payload, [this] { ++reboots_; }, arrived);
      for (auto& smp : replies) {
        const std::size_t n = faults_.smp_piece ? faults_.smp_piece : smp.size();
        for (std::size_t at = 0; at < smp.size(); at += n)
          reply(UsbMessageKind::SmpResponse, seq,
                core::Bytes(smp.begin() + static_cast<std::ptrdiff_t>(at),
                            smp.begin() + static_cast<std::ptrdiff_t>(std::min(smp.size(), at + n))));
      }
      return;
    }
    default: {
      core::Bytes p{static_cast<std::uint8_t>(r.kind), static_cast<std::uint8_t>(ou::NackCode::NotImplemented), 0};
      reply(UsbMessageKind::Nack, seq, std::move(p));
      return;
    }
  }
  core::Bytes p{static_cast<std::uint8_t>(r.kind), static_cast<std::uint8_t>(ou::NackCode::MalformedPayload), 0};
  reply(UsbMessageKind::Nack, seq, std::move(p));
}

}  // namespace zv::testkit
