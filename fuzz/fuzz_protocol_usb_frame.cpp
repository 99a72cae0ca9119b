// ZVOU frames from the USB channel and their payloads: a frame that decodes encodes back
// to the bytes it was read from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include <zv/core/fatal.hpp>
#include <zv/protocol/ondrel_usb.hpp>

namespace usb = zv::protocol::ondrel_usb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in{data, size};
  (void)usb::parse_ack_payload(in);
  (void)usb::parse_nack_payload(in);
  (void)usb::StatusSnapshot::parse(in);
  (void)usb::SessionKeyReadResponse::parse(in);
  (void)usb::OndrelEvent::parse(in);
  (void)usb::parse_report_echo_payload(in);
  auto f = usb::decode_frame(in);
  if (!f) return 0;
  auto bytes = usb::encode_frame(*f);
  if (!bytes || bytes->size() > size || !std::equal(bytes->begin(), bytes->end(), in.begin()))
    zv::core::fatal("usb: frame round trip");
  return 0;
}
