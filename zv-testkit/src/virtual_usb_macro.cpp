// The virtual USB adapter's macro store: MacroControl requests served by the same chunk server
// as the macro requests over BLE. A success is an Ack (the reply record for info and read, the
// acknowledged kind for the write steps), a failure status a Nack.
#include <zv/testkit/virtual_usb_adapter.hpp>

#include <utility>

#include <zv/protocol/ondrel_macro.hpp>

namespace zv::testkit {

namespace ou = zv::protocol::ondrel_usb;
using ou::UsbMessageKind;

// Called with m_ held.
void VirtualUsbAdapter::answer_macro(const ou::OndrelUsbFrame& r) {
  const auto seq = r.request_id;
  if (r.payload.empty()) {
    reply(UsbMessageKind::Nack, seq,
          {static_cast<std::uint8_t>(r.kind), static_cast<std::uint8_t>(ou::NackCode::MalformedPayload), 0});
    return;
  }
  const std::uint8_t sub = r.payload[0];
  auto a = macros_.handle(sub, core::Bytes(r.payload.begin() + 1, r.payload.end()));
  if (a.status != 0) {
    const std::string text = "macro status " + std::to_string(a.status);
    core::Bytes p{static_cast<std::uint8_t>(r.kind), static_cast<std::uint8_t>(ou::NackCode::InvalidState),
                  static_cast<std::uint8_t>(text.size())};
    p.insert(p.end(), text.begin(), text.end());
    reply(UsbMessageKind::Nack, seq, std::move(p));
    return;
  }
  using zv::protocol::ondrel_macro::MacroSubCommand;
  if (sub == std::to_underlying(MacroSubCommand::MACRO_INFO) ||
      sub == std::to_underlying(MacroSubCommand::READ_MACRO_CHUNK)) {
    reply(UsbMessageKind::Ack, seq, std::move(a.payload));
    return;
  }
  ack(r.kind, seq);
}

}  // namespace zv::testkit
