// The virtual USB adapter's Joy-Con 2 mode: activation, links, the state queries, and the
// mapping and IMU requests of the shared sub-command server, with the raw passthrough stream.
#include <zv/testkit/virtual_usb_adapter.hpp>

namespace zv::testkit {

namespace ou = zv::protocol::ondrel_usb;
using ou::UsbMessageKind;
using Sub = zv::protocol::jc2::Jc2SubCommand;

void VirtualUsbAdapter::set_firmware(std::string version) {
  std::lock_guard lk(m_);
  firmware_ = std::move(version);
}

VirtualJc2 VirtualUsbAdapter::jc2_state() const {
  std::lock_guard lk(m_);
  return jc2_;
}

VirtualJc2Server& VirtualUsbAdapter::jc2_server() {
  std::lock_guard lk(m_);
  return server_locked();
}

VirtualJc2Server& VirtualUsbAdapter::server_locked() {
  if (!server_) server_ = std::make_unique<VirtualJc2Server>(jc2_.server);
  return *server_;
}

std::uint32_t VirtualUsbAdapter::streamed() const {
  std::lock_guard lk(m_);
  return streamed_;
}

VirtualUsbAdapter::~VirtualUsbAdapter() {
  {
    std::lock_guard lk(m_);
    closing_ = true;
    streaming_ = false;
    ++stream_generation_;
  }
  stream_cv_.notify_all();
  for (auto& t : streams_)
    if (t.joinable()) t.join();
}

// Called with m_ held.
void VirtualUsbAdapter::start_stream() {
  streaming_ = true;
  const auto generation = ++stream_generation_;
  streams_.emplace_back([this, generation] { stream_loop(generation); });
}

void VirtualUsbAdapter::stream_loop(std::uint64_t generation) {
  std::unique_lock lk(m_);
  std::uint32_t sent = 0;
  for (;;) {
    const auto interval = jc2_.stream_interval;
    stream_cv_.wait_for(lk, interval, [&] { return closing_ || stream_generation_ != generation || !streaming_; });
    if (closing_ || stream_generation_ != generation || !streaming_ || !port_) return;
    if (jc2_.stream_frames != 0 && sent >= jc2_.stream_frames) return;
    // A raw input report: a counter, then a fixed body the size of the controller's report.
    core::Bytes report(20, 0);
    report[0] = 0x30;
    report[1] = static_cast<std::uint8_t>(sent & 0xFF);
    for (std::size_t i = 2; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i * 7);
    reply(UsbMessageKind::Jc2RawData, 0, std::move(report));
    ++sent;
    ++streamed_;
  }
}

// Called with m_ held.
void VirtualUsbAdapter::answer_jc2(const ou::OndrelUsbFrame& r) {
  const auto seq = r.request_id;
  jc2_.frames.push_back(r.payload);
  auto refuse = [&](ou::NackCode code, std::string_view text = {}) {
    core::Bytes p{static_cast<std::uint8_t>(r.kind), static_cast<std::uint8_t>(code),
                  static_cast<std::uint8_t>(text.size())};
    p.insert(p.end(), text.begin(), text.end());
    reply(UsbMessageKind::Nack, seq, std::move(p));
  };
  if (r.payload.empty()) return refuse(ou::NackCode::MalformedPayload);
  const auto sub = r.payload[0];
  if (jc2_.silent.contains(sub)) return;
  if (auto it = jc2_.refuse.find(sub); it != jc2_.refuse.end() && it->second != 0) {
    if (it->second > 0) --it->second;
    return refuse(ou::NackCode::Busy, "JC2 request refused");
  }
  // A short snapshot set up by a test is answered as set; only the bytes it has move.
  auto set = [st = &jc2_.status](std::size_t i, std::uint8_t v) {
    if (i < st->size()) (*st)[i] = v;
  };
  const auto n = r.payload.size();
  // A sub-command the adapter does not have is not implemented.
  const auto named = zv::protocol::jc2::sub_command_from_byte(sub);
  if (!named) return refuse(ou::NackCode::NotImplemented);
  switch (*named) {
    case Sub::DEACTIVATE:  // off, every link closed
      set(0, 0);
      set(1, 0);
      set(2, 0);
      ack(r.kind, seq);
      return;
    case Sub::ACTIVATE:  // scanning for the target
      if (n != 2 || r.payload[1] > 2) return refuse(ou::NackCode::MalformedPayload);
      set(0, 1);
      ack(r.kind, seq);
      return;
    case Sub::QUERY_DETAIL:
      reply(UsbMessageKind::Jc2Event, seq, jc2_.status);
      return;
    case Sub::DISCONNECT:  // left 0, right 1, both 0xFF
      if (n != 2 || (r.payload[1] > 1 && r.payload[1] != 0xFF)) return refuse(ou::NackCode::MalformedPayload);
      if (r.payload[1] != 1) set(1, 0);
      if (r.payload[1] != 0) set(2, 0);
      ack(r.kind, seq);
      return;
    case Sub::STOP_SCAN:
    case Sub::RESUME_SCAN:
      if (n != 1) return refuse(ou::NackCode::MalformedPayload);
      ack(r.kind, seq);
      return;
    case Sub::SET_PASSTHROUGH:  // the stream runs while it is on
      if (n != 2 || r.payload[1] > 1) return refuse(ou::NackCode::MalformedPayload);
      set(13, r.payload[1]);
      (void)server_locked().handle(sub, core::Bytes(r.payload.begin() + 1, r.payload.end()));
      ack(r.kind, seq);
      if (r.payload[1] == 1 && !streaming_) start_stream();
      if (r.payload[1] == 0) {
        streaming_ = false;
        ++stream_generation_;
        stream_cv_.notify_all();
      }
      return;
    case Sub::RUMBLE:  // effect stop 0, long 1, short 3; side left, right, both
      if (n != 3 || (r.payload[1] != 0 && r.payload[1] != 1 && r.payload[1] != 3) ||
          (r.payload[2] > 1 && r.payload[2] != 0xFF))
        return refuse(ou::NackCode::MalformedPayload);
      break;
    case Sub::SET_IMU_ENABLE:  // on/off, side
      if (n != 3 || r.payload[1] > 1 || (r.payload[2] > 1 && r.payload[2] != 0xFF))
        return refuse(ou::NackCode::MalformedPayload);
      break;
    case Sub::QUERY_DEVICE_FAMILY:
      reply(UsbMessageKind::Jc2Event, seq, jc2_.family);
      return;
    default:
      break;
  }
  auto answer = server_locked().handle(sub, core::Bytes(r.payload.begin() + 1, r.payload.end()));
  if (answer.silent) return;
  if (answer.status != 0)
    return refuse(answer.status == 0x03 ? ou::NackCode::MalformedPayload : ou::NackCode::InvalidState);
  if (answer.record)
    reply(UsbMessageKind::Jc2Event, seq, std::move(answer.payload));
  else
    ack(r.kind, seq);
}

}  // namespace zv::testkit
