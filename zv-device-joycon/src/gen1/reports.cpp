// The Gen 1 input reports and their JSON and text forms.
#include <zv/device_joycon/gen1.hpp>

#include <fmt/format.h>

#include <zv/core/bytes.hpp>
#include <zv/core/json.hpp>
#include <zv/protocol/jc2_input_report.hpp>

namespace zv::device_joycon::gen1 {

namespace {

bool bit(std::uint8_t byte, int n) { return (byte >> n) & 1; }

StickPosition stick12(std::span<const std::uint8_t> packet, std::size_t at) {
  const auto [x, y] = protocol::jc2::unpack_stick12(std::span<const std::uint8_t, 3>(packet.subspan(at, 3)));
  return {x, y};
}

// The simple report packs x in 12 bits and keeps only the high nibble of the next byte as y.
StickPosition stick_simple(std::span<const std::uint8_t> packet, std::size_t at) {
  return {static_cast<std::uint16_t>(packet[at] | ((packet[at + 1] & 0x0F) << 8)),
          static_cast<std::uint16_t>(packet[at + 1] >> 4)};
}

// The face, system and stick buttons sit alike in both reports.
Gen1ButtonState shared_buttons(std::uint8_t b0, std::uint8_t b1) {
  Gen1ButtonState b;
  b.a = bit(b0, 3);
  b.b = bit(b0, 2);
  b.x = bit(b0, 1);
  b.y = bit(b0, 0);
  b.r = bit(b0, 6);
  b.zr = bit(b0, 7);
  b.plus = bit(b1, 1);
  b.minus = bit(b1, 0);
  b.home = bit(b1, 4);
  b.capture = bit(b1, 5);
  b.left_stick_btn = bit(b1, 3);
  b.right_stick_btn = bit(b1, 2);
  return b;
}

}  // namespace

std::optional<Gen1InputReport> parse_standard_report(std::span<const std::uint8_t> p) {
  if (p.size() < 49 || p[1] != 0x30) return std::nullopt;
  const std::uint8_t b0 = p[4], b1 = p[5], b2 = p[6];
  Gen1InputReport r;
  r.report_id = 0x30;
  r.buttons = shared_buttons(b0, b1);
  auto& b = r.buttons;
  b.l = bit(b2, 6);
  b.zl = bit(b2, 7);
  b.dpad_up = bit(b2, 1);
  b.dpad_down = bit(b2, 0);
  b.dpad_left = bit(b2, 3);
  b.dpad_right = bit(b2, 2);
  b.raw = {b0, b1, b2};
  r.left_stick = stick12(p, 7);
  r.right_stick = stick12(p, 10);
  std::array<ImuSample, 3> imu{};
  core::ByteReader in(p.subspan(13, 36));
  for (auto& s : imu) s = {in.i16_le(), in.i16_le(), in.i16_le(), in.i16_le(), in.i16_le(), in.i16_le()};
  r.imu = imu;
  return r;
}

std::optional<Gen1InputReport> parse_simple_report(std::span<const std::uint8_t> p) {
  if (p.size() < 13 || p[1] != 0x3F) return std::nullopt;
  const std::uint8_t b0 = p[2], b1 = p[3], h = p[4];
  Gen1InputReport r;
  r.report_id = 0x3F;
  r.buttons = shared_buttons(b0, b1);
  auto& b = r.buttons;
  // This report has one bit for L and R, and one for ZL and ZR.
  b.l = b.r;
  b.zl = b.zr;
  b.dpad_up = h == 0 || h == 1 || h == 7;
  b.dpad_down = h == 3 || h == 4 || h == 5;
  b.dpad_left = h == 5 || h == 6 || h == 7;
  b.dpad_right = h == 1 || h == 2 || h == 3;
  b.raw = {b0, b1, h};
  r.left_stick = stick_simple(p, 5);
  r.right_stick = stick_simple(p, 9);
  return r;
}

void Gen1InputReport::serialize(core::json::Writer& w) const {
  w.begin_object();
  w.key("report_id").unsigned_integer(report_id);
  w.key("buttons").begin_object();
  const std::pair<const char*, bool> flags[] = {
      {"a", buttons.a},
      {"b", buttons.b},
      {"x", buttons.x},
      {"y", buttons.y},
      {"l", buttons.l},
      {"r", buttons.r},
      {"zl", buttons.zl},
      {"zr", buttons.zr},
      {"plus", buttons.plus},
      {"minus", buttons.minus},
      {"home", buttons.home},
      {"capture", buttons.capture},
      {"left_stick_btn", buttons.left_stick_btn},
      {"right_stick_btn", buttons.right_stick_btn},
      {"dpad_up", buttons.dpad_up},
      {"dpad_down", buttons.dpad_down},
      {"dpad_left", buttons.dpad_left},
      {"dpad_right", buttons.dpad_right},
  };
  for (const auto& [k, v] : flags) w.key(k).boolean(v);
  w.key("raw").begin_array();
  for (auto v : buttons.raw) w.unsigned_integer(v);
  w.end_array().end_object();
  auto stick = [&w](const char* k, const StickPosition& s) {
    w.key(k).begin_object().key("x").unsigned_integer(s.x).key("y").unsigned_integer(s.y).end_object();
  };
  stick("left_stick", left_stick);
  stick("right_stick", right_stick);
  w.key("imu");
  if (!imu) {
    w.null();
  } else {
    w.begin_array();
    for (const auto& s : *imu) {
      w.begin_object();
      w.key("accel_x").integer(s.accel_x).key("accel_y").integer(s.accel_y).key("accel_z").integer(s.accel_z);
      w.key("gyro_x").integer(s.gyro_x).key("gyro_y").integer(s.gyro_y).key("gyro_z").integer(s.gyro_z);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

void Gen1DeviceInfo::serialize(core::json::Writer& w) const {
  w.begin_object().key("name").string(name).key("address").string(address).key("connected").boolean(connected);
  w.end_object();
}

std::string button_text(const Gen1ButtonState& b) {
  const std::pair<bool, const char*> names[] = {
      {b.a, "A"},          {b.b, "B"},          {b.x, "X"},
      {b.y, "Y"},          {b.l, "L"},          {b.r, "R"},
      {b.zl, "ZL"},        {b.zr, "ZR"},        {b.plus, "+"},
      {b.minus, "-"},      {b.home, "HOME"},    {b.capture, "CAP"},
      {b.left_stick_btn, "LS"}, {b.right_stick_btn, "RS"}, {b.dpad_up, "\u2191"},
      {b.dpad_down, "\u2193"}, {b.dpad_left, "\u2190"}, {b.dpad_right, "\u2192"},
  };
  std::string out;
  for (const auto& [on, name] : names) {
    if (!on) continue;
    if (!out.empty()) out += '+';
    out += name;
  }
  return out.empty() ? "-" : out;
}

namespace {

// Pads to `width` characters (code points), never cutting.
std::string pad_chars(std::string s, std::size_t width) {
  std::size_t chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  if (chars < width) s.append(width - chars, ' ');
  return s;
}

}  // namespace

std::string report_line(const Gen1InputReport& r, std::uint32_t counter) {
  std::string line = fmt::format("[#{:>4}] 0x{:02X}  btn={}  L=({:>4},{:>4})  R=({:>4},{:>4})", counter, r.report_id,
                                 pad_chars(button_text(r.buttons), 12), r.left_stick.x, r.left_stick.y,
                                 r.right_stick.x, r.right_stick.y);
  if (r.imu) {
    const auto& s = (*r.imu)[0];
    line += fmt::format("  accel=({:>6},{:>6},{:>6})  gyro=({:>6},{:>6},{:>6})", s.accel_x, s.accel_y, s.accel_z,
                        s.gyro_x, s.gyro_y, s.gyro_z);
  }
  return line;
}

}  // namespace zv::device_joycon::gen1
