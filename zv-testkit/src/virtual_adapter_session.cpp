// The adapter's records the interactive session asks for: status, capabilities, device type,
// reboot, the diagnostic log and text snapshots, and the persistent DFU switch.
#include <zv/testkit/virtual_adapter_host.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/protocol/ondrel_diagnostics.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::testkit {

namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
namespace oi = zv::protocol::ondrel_info;

namespace {

core::Bytes info_frame(std::uint8_t type, const core::Bytes& payload) { return *o::encode_info_frame(type, payload); }

}  // namespace

// True means the request is dealt with, even if no frame was added; false makes on_notification
// try its own handlers. m_ is taken for the whole run, so the caller must not hold it. reboot is
// written only for ONDREL_REBOOT_REQ.
bool VirtualAdapterHost::answer_session(std::uint8_t type, const core::Bytes& payload, std::vector<core::Bytes>& frames,
                                        bool& reboot) {
  std::lock_guard lk(m_);
  // The control queries answer with the status fault when one is set; a silent adapter leaves
  // them to the host, which does not answer.
  const bool control_query = type == oi::DEVICE_TYPE_READ_REQ || type == oi::ONDREL_STATUS_REQ ||
                             type == oi::ONDREL_CAPABILITIES_REQ || type == oi::ONDREL_REBOOT_REQ;
  if (control_query && faults_.silent_control) return false;
  // A non-zero control_status replaces the record's own status, error or not: a fault of 3 turns
  // both 0 and 1 into 3.
  auto status_or = [&](std::uint8_t own) { return faults_.control_status != 0 ? faults_.control_status : own; };
  const auto wire = ble::device_mode_wire(mode_);
  switch (type) {
    case oi::DEVICE_TYPE_READ_REQ:
      frames.push_back(info_frame(oi::DEVICE_TYPE_READ_ACK, oi::DeviceTypeReadAck{status_or(0), wire}.to_bytes()));
      return true;
    case oi::ONDREL_STATUS_REQ: {
      // Works on a copy, so neither the fault nor the current mode is written into the configured
      // record.
      auto status = records_.status;
      status.status = status_or(status.status);
      status.device_type = wire;
      auto p = status.to_bytes();
      // Can shorten the reply but not pad it: a limit of 4 cuts a 10-byte record to 4, and a limit
      // of 20 leaves it at 10.
      if (records_.status_bytes) p.resize(std::min(p.size(), *records_.status_bytes));
      frames.push_back(info_frame(oi::ONDREL_STATUS_ACK, p));
      return true;
    }
    case oi::ONDREL_CAPABILITIES_REQ: {
      auto caps = records_.capabilities;
      caps.status = status_or(caps.status);
      frames.push_back(info_frame(oi::ONDREL_CAPABILITIES_ACK, caps.to_bytes()));
      return true;
    }
    case oi::ONDREL_REBOOT_REQ: {
      const std::uint8_t status = status_or(records_.reboot_status);
      // Carries back the first byte of the request, or 0 when the request is empty.
      const oi::OndrelRebootAck ack{status, payload.empty() ? std::uint8_t{0} : payload[0]};
      auto p = ack.to_bytes();
      if (records_.reboot_bytes) p.resize(std::min(p.size(), *records_.reboot_bytes));
      frames.push_back(info_frame(oi::ONDREL_REBOOT_ACK, p));
      // Follows the status as sent, so a status fault also prevents the reboot, while a shortened
      // ack does not.
      reboot = status == 0;
      return true;
    }
    case oi::DFU_REQ:
      // With the switch off, on_notification gives its plain DFU ack instead.
      if (!records_.dfu_switch) return false;
      frames.push_back(info_frame(oi::DFU_ACK, oi::DfuAck{records_.dfu_ack_status}.to_bytes()));
      if (records_.dfu_ack_status == 0 && records_.dfu_reboot_reason) {
        frames.push_back(
            info_frame(oi::REBOOT_REQ, oi::RebootReq{oi::RebootReason{*records_.dfu_reboot_reason}}.to_bytes()));
        // reboot is left alone here: the adapter waits for the REBOOT_ACK, on which
        // on_notification posts leave if dfu_leaves is set.
        dfu_pending_ = true;
      }
      return true;
    case oi::ONDREL_DIAGNOSTIC_LOG_REQ:
      break;
    default:
      return false;
  }
  // Counts as handled but adds no reply, as does a request that fails to parse further down.
  if (payload.empty()) return true;
  // Read ahead of the full parse, so a diag_status refusal can name the op even when the rest is
  // malformed.
  const oi::DiagnosticLogOp op{payload[0]};
  auto ack = [&](std::uint8_t status, std::size_t total, std::size_t sent, std::size_t start) {
    const oi::OndrelDiagnosticLogAck a{.status = status,
                                       .op = op,
                                       .total = static_cast<std::uint16_t>(total),
                                       .sent = static_cast<std::uint16_t>(sent),
                                       .start = static_cast<std::uint16_t>(start)};
    frames.push_back(info_frame(oi::ONDREL_DIAGNOSTIC_LOG_ACK, a.to_bytes()));
  };
  if (records_.diag_status != 0) {
    ack(records_.diag_status, 0, 0, 0);
    return true;
  }
  const auto request = oi::OndrelDiagnosticLogReq::parse(payload);
  if (!request) return true;
  if (op == oi::DiagnosticLogOp::ReadText) {
    auto it = records_.diag_texts.find(request->seq);
    if (it == records_.diag_texts.end()) {
      ack(1, 0, 0, 0);
      return true;
    }
    const std::string& text = it->second;
    const std::size_t from = std::min<std::size_t>(request->start, text.size());
    // limit counts chunks, not bytes. With 250 characters, start 100, limit 2 and diag_chunk 60,
    // sent is min(150, 120) = 120, in chunks at offsets 100 and 160. A start past the end is
    // clamped to it and sends nothing.
    const std::size_t sent = std::min(text.size() - from, request->limit * records_.diag_chunk);
    // For text the ack goes ahead of the chunks; for events it comes last.
    ack(0, text.size(), sent, from);
    for (std::size_t off = from; off < from + sent; off += records_.diag_chunk) {
      const std::size_t n = std::min(records_.diag_chunk, from + sent - off);
      oi::OndrelDiagnosticTextChunk chunk{.seq = request->seq, .offset = static_cast<std::uint16_t>(off)};
      chunk.text.assign(text.begin() + static_cast<std::ptrdiff_t>(off),
                        text.begin() + static_cast<std::ptrdiff_t>(off + n));
      frames.push_back(info_frame(oi::ONDREL_DIAGNOSTIC_TEXT_CHUNK, chunk.to_bytes()));
    }
    return true;
  }
  const std::size_t start = request->start, limit = request->limit;
  const auto& events = records_.diag_events;
  std::vector<std::uint32_t> chosen;
  if (op == oi::DiagnosticLogOp::ReadFatal) {
    // Serves the last event alone, as a list of one: start must be 0 and limit above 0. The total
    // in the ack is 1 to match, or 0 without events.
    if (!events.empty() && start == 0 && limit > 0) chosen.push_back(events.back());
  } else {
    // Ops other than the two above get a window of the list: with 5 events, start 3 and limit 4,
    // entries 3 and 4 are sent and the ack says total 5, sent 2.
    for (std::size_t i = start; i < events.size() && chosen.size() < limit; ++i) chosen.push_back(events[i]);
  }
  for (auto seq : chosen) {
    oi::OndrelDiagnosticEvent event{.seq = seq, .flags = 0x08};  // replayed from flash
    event.checksum = event.expected_checksum();
    frames.push_back(info_frame(oi::ONDREL_DIAGNOSTIC_EVENT_V2, event.to_bytes()));
  }
  ack(0, op == oi::DiagnosticLogOp::ReadFatal ? (events.empty() ? 0 : 1) : events.size(), chosen.size(), start);
  return true;
}

// Drops the subscriptions as reboot_into does but takes none up again, so the adapter stays away
// after the DFU exchange. Every report characteristic is cleared, whichever mode is current.
void VirtualAdapterHost::leave() {
  for (auto m : {ble::DeviceMode::Kbm, ble::DeviceMode::NsPro, ble::DeviceMode::Xbox360}) {
    const auto ch = m == ble::DeviceMode::Kbm     ? k::kbm_report_char_uuid()
                    : m == ble::DeviceMode::NsPro ? k::nspro_report_char_uuid()
                                                  : k::xbox_report_char_uuid();
    server_->central_subscribe(ch, false);
  }
  server_->central_subscribe(k::info_tx_char_uuid(), false);
}

}  // namespace zv::testkit
