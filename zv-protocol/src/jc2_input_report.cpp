/*
 * Packs and unpacks the byte layouts of controller input reports and command frames.
 * pack_input_report builds a whole report from optional parts and uses pack_stick12 for both
 * sticks, with unpack_stick12 as the inverse. command_frame and parse_command_frame share an
 * 8-byte header followed by the payload.
 */
#include <zv/protocol/jc2_input_report.hpp>

#include <zv/core/bytes.hpp>

namespace zv::protocol::jc2 {

// Two 12-bit values share three bytes, x taking the low nibble of the middle byte and y the high
// one: 34 52 67 (hex) gives x = 0x234 and y = 0x675.
std::pair<std::uint16_t, std::uint16_t> unpack_stick12(std::span<const std::uint8_t, 3> b) {
  const auto x = static_cast<std::uint16_t>(b[0] | ((b[1] & 0x0F) << 8));
  const auto y = static_cast<std::uint16_t>((b[1] >> 4) | (b[2] << 4));
  return {x, y};
}

// Bits above the twelfth are dropped from x and y.
std::array<std::uint8_t, 3> pack_stick12(std::uint16_t x, std::uint16_t y) {
  return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(((x >> 8) & 0x0F) | ((y & 0x0F) << 4)),
          static_cast<std::uint8_t>((y >> 4) & 0xFF)};
}

std::vector<std::uint8_t> pack_input_report(const InputReportFields& f) {
  // Zero-filling lets an absent mouse, IMU sample or trigger simply be skipped, leaving its bytes
  // 0.
  std::vector<std::uint8_t> out(input_report_len, 0);
  out[0] = static_cast<std::uint8_t>(f.buttons & 0xFF);
  out[1] = static_cast<std::uint8_t>((f.buttons >> 8) & 0xFF);
  out[2] = static_cast<std::uint8_t>((f.buttons >> 16) & 0xFF);
  const auto l = pack_stick12(f.left_stick[0], f.left_stick[1]);
  const auto r = pack_stick12(f.right_stick[0], f.right_stick[1]);
  std::copy(l.begin(), l.end(), out.begin() + 3);
  std::copy(r.begin(), r.end(), out.begin() + 6);
  auto put16 = [&out](std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  if (f.mouse) {
    put16(input_mouse_offset, static_cast<std::uint16_t>(f.mouse->dx));
    put16(input_mouse_offset + 2, static_cast<std::uint16_t>(f.mouse->dy));
    out[input_mouse_offset + 4] = f.mouse->surface;
  }
  for (std::size_t s = 0; s < f.imu.size(); ++s) {
    // A missing sample still keeps its slot, so later samples stay at their own offsets.
    if (!f.imu[s]) continue;
    for (std::size_t i = 0; i < 6; ++i)
      put16(input_imu_offset + s * input_imu_size + 2 * i, static_cast<std::uint16_t>((*f.imu[s])[i]));
  }
  if (f.trigger) {
    put16(input_trigger_offset, (*f.trigger)[0]);
    put16(input_trigger_offset + 2, (*f.trigger)[1]);
  }
  return out;
}

std::vector<std::uint8_t> command_frame(std::uint8_t cmd, std::uint8_t subcmd, std::span<const std::uint8_t> payload) {
  core::ByteWriter w(8 + payload.size());
  w.u8(cmd).u8(0x91).u8(0x01).u8(subcmd).u8(0x00).u8(static_cast<std::uint8_t>(payload.size())).u16_le(0);
  w.bytes(payload);
  return std::move(w).take();
}

std::optional<CommandFrame> parse_command_frame(std::span<const std::uint8_t> frame) {
  core::ByteReader r(frame);
  CommandFrame f;
  f.cmd = r.u8();
  r.skip(2);
  f.subcmd = r.u8();
  r.skip(1);
  const std::size_t len = r.u8();
  r.skip(2);
  const auto payload = r.bytes(len);
  // One check covers all the reads above and must come before the payload is used; bytes past the
  // declared length are ignored.
  if (r.failed()) return std::nullopt;
  f.payload.assign(payload.begin(), payload.end());
  return f;
}

}  // namespace zv::protocol::jc2
