#include <zv/device_joycon/gen2.hpp>

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_input_report.hpp>

namespace zv::device_joycon::gen2 {

namespace pj = zv::protocol::jc2;
using pj::JoyconInput;

std::string_view family_text(Gen2Family f) { return f == Gen2Family::ThirdParty ? "third_party" : "original_path"; }
std::string_view source_text(Gen2ClassificationSource s) {
  return s == Gen2ClassificationSource::StrictName ? "strict_name" : "manufacturer_signature";
}
std::string_view side_text(Gen2Side s) { return s == Gen2Side::Right ? "right" : "left"; }
std::string_view side_source_text(SideSource s) {
  switch (s) {
    case SideSource::Arg: return "arg";
    case SideSource::Name: return "name";
    case SideSource::Fallback: return "fallback";
  }
  return "fallback";
}

std::optional<Gen2Classification> classify_advertisement(std::span<const std::uint8_t> data,
                                                         std::optional<std::string_view> name) {
  if (!pj::has_jc2_report_prefix(data)) return std::nullopt;
  if (name == "Joy-Con 2 (L)")
    return Gen2Classification{Gen2Family::ThirdParty, Gen2ClassificationSource::StrictName, Gen2Side::Left};
  if (name == "Joy-Con 2 (R)")
    return Gen2Classification{Gen2Family::ThirdParty, Gen2ClassificationSource::StrictName, Gen2Side::Right};
  return Gen2Classification{};
}

// ---- 62-byte notification --------------------------------------------------------------------

nlohmann::json Gen2ImuSample::to_json_value() const {
  auto arr = [](const std::array<float, 3>& v) {
    return nlohmann::json::array({static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])});
  };
  return nlohmann::json{{"accel", arr(accel)}, {"gyro", arr(gyro)}};
}
nlohmann::json Gen2OpticalMouse::to_json_value() const {
  return nlohmann::json{{"dx", dx}, {"dy", dy}, {"surface", surface}};
}
nlohmann::json Gen2GcTrigger::to_json_value() const { return nlohmann::json{{"l", l}, {"r", r}}; }

namespace {

bool any_set(std::span<const std::uint8_t> b) {
  return std::any_of(b.begin(), b.end(), [](std::uint8_t v) { return v != 0; });
}

}  // namespace

std::optional<Gen2InputFrame> decode_gen2_frame(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
  if (bytes.size() != pj::input_report_len) return std::nullopt;
  Gen2InputFrame f;
  core::ByteReader r(bytes);
  f.buttons = r.u24_le();
  auto [lx, ly] = pj::unpack_stick12(bytes.subspan<3, 3>());
  auto [rx, ry] = pj::unpack_stick12(bytes.subspan<6, 3>());
  f.left_stick = {lx, ly};
  f.right_stick = {rx, ry};
  if (any_set(bytes.subspan(pj::input_mouse_offset, 8))) {
    core::ByteReader m(bytes.subspan(pj::input_mouse_offset, 5));
    f.optical_mouse = Gen2OpticalMouse{m.i16_le(), m.i16_le(), m.u8()};
  }
  for (std::size_t s = 0; s < 3; ++s) {
    const auto block = bytes.subspan(pj::input_imu_offset + s * pj::input_imu_size, pj::input_imu_size);
    if (!any_set(block)) continue;
    core::ByteReader m(block);
    Gen2ImuSample sample;
    for (auto& v : sample.accel) v = static_cast<float>(m.i16_le());
    for (auto& v : sample.gyro) v = static_cast<float>(m.i16_le());
    f.imu.push_back(sample);
  }
  if (any_set(bytes.subspan(pj::input_trigger_offset, 4))) {
    core::ByteReader m(bytes.subspan(pj::input_trigger_offset, 4));
    f.nso_gc_trigger = Gen2GcTrigger{m.u16_le(), m.u16_le()};
  }
  f.pressed = f.buttons & ~previous;
  f.released = previous & ~f.buttons;
  f.events.push_back(JoyconInput{JoyconInput::Button{f.buttons, f.pressed, f.released}});
  f.events.push_back(JoyconInput{JoyconInput::Stick{0, static_cast<std::int16_t>(lx), static_cast<std::int16_t>(ly)}});
  f.events.push_back(JoyconInput{JoyconInput::Stick{1, static_cast<std::int16_t>(rx), static_cast<std::int16_t>(ry)}});
  if (f.optical_mouse)
    f.events.push_back(JoyconInput{JoyconInput::OpticalMouse{f.optical_mouse->dx, f.optical_mouse->dy, f.optical_mouse->surface}});
  for (const auto& s : f.imu) f.events.push_back(JoyconInput{JoyconInput::Imu{s.accel, s.gyro}});
  if (f.nso_gc_trigger) f.events.push_back(JoyconInput{JoyconInput::NsoGcTrigger{f.nso_gc_trigger->l, f.nso_gc_trigger->r}});
  return f;
}

std::optional<Gen2InputFrame> decode_gen2_notification(std::uint32_t& previous, std::span<const std::uint8_t> bytes) {
  auto f = decode_gen2_frame(bytes, previous);
  if (f) previous = f->buttons;
  return f;
}

nlohmann::json gen2_frame_to_json(const Gen2InputFrame& f) {
  nlohmann::json events = nlohmann::json::array();
  for (const auto& e : f.events) events.push_back(e.to_json_value());
  nlohmann::json imu = nlohmann::json::array();
  for (const auto& s : f.imu) imu.push_back(s.to_json_value());
  nlohmann::json o = nlohmann::json::object();
  o["button_mask"] = f.buttons;
  o["events"] = std::move(events);
  o["imu"] = std::move(imu);
  o["left_stick"] = {{"x", f.left_stick[0]}, {"y", f.left_stick[1]}};
  o["nso_gc_trigger"] = f.nso_gc_trigger ? f.nso_gc_trigger->to_json_value() : nlohmann::json();
  o["optical_mouse"] = f.optical_mouse ? f.optical_mouse->to_json_value() : nlohmann::json();
  o["pressed"] = f.pressed;
  o["released"] = f.released;
  o["right_stick"] = {{"x", f.right_stick[0]}, {"y", f.right_stick[1]}};
  return o;
}

std::string gen2_frame_line(std::uint64_t seq, const Gen2InputFrame& f) {
  std::string extra;
  if (f.optical_mouse)
    extra += fmt::format("  mouse=({},{}) surface={}", f.optical_mouse->dx, f.optical_mouse->dy, f.optical_mouse->surface);
  if (!f.imu.empty()) {
    const auto& s = f.imu.front();
    extra += fmt::format("  accel=({:.0f},{:.0f},{:.0f}) gyro=({:.0f},{:.0f},{:.0f})", s.accel[0], s.accel[1], s.accel[2],
                         s.gyro[0], s.gyro[1], s.gyro[2]);
  }
  if (f.nso_gc_trigger) extra += fmt::format("  gc_trigger=({},{})", f.nso_gc_trigger->l, f.nso_gc_trigger->r);
  return fmt::format("[#{:>4}] buttons=0x{:06X} +0x{:06X} -0x{:06X} L=({:4},{:4}) R=({:4},{:4}){}", seq, f.buttons,
                     f.pressed, f.released, f.left_stick[0], f.left_stick[1], f.right_stick[0], f.right_stick[1], extra);
}

// ---- Clones ------------------------------------------------------------------------------------

std::vector<CloneInitStep> clone_init_steps(bool right) {
  const std::uint8_t led = right ? 0x01 : 0x08;
  return {
      {"featsel_set_mask", 0x020C, {0x2F, 0, 0, 0}, 500},
      {"featsel_enable", 0x040C, {0x2F, 0, 0, 0}, 80},
      {"select_report_full", 0x0A03, {0x09, 0, 0, 0}, 300},
      {"led_pattern", 0x0709, {led, 0, 0, 0, 0, 0, 0, 0}, 300},
      {"emit_sound", 0x020A, {0x04, 0, 0, 0, 0, 0, 0, 0}, 50},
  };
}

std::vector<std::uint8_t> clone_command_frame(const CloneInitStep& step) {
  return pj::command_frame(step.cmd(), step.subcmd(), step.payload);
}

namespace {

constexpr ButtonName left_table[] = {{"Up", 0x0002},   {"Down", 0x0001},    {"Left", 0x0008}, {"Right", 0x0004},
                                     {"Minus", 0x0100}, {"Capture", 0x2000}, {"L", 0x0040},    {"ZL", 0x0080},
                                     {"L3", 0x0800},    {"SL", 0x0020},      {"SR", 0x0010}};
constexpr ButtonName right_table[] = {{"A", 0x0800},    {"B", 0x0400},  {"X", 0x0200},  {"Y", 0x0100},
                                      {"Plus", 0x0002}, {"R", 0x4000},  {"ZR", 0x8000}, {"R3", 0x0004},
                                      {"Home", 0x0010}, {"Chat", 0x0040}, {"SL", 0x2000}, {"SR", 0x1000}};

// Canonical bit of each raw bit: byte A bits 0..7, then byte B bits 0..7 (0 = ignored).
constexpr std::array<std::uint32_t, 16> left_raw = {0x0001, 0x0004, 0x0008, 0x0002, 0x0040, 0x0080, 0x0100, 0x0800,
                                                    0x2000, 0,      0,      0,      0,      0,      0x0010, 0x0020};
constexpr std::array<std::uint32_t, 16> right_raw = {0x0400, 0x0800, 0x0100, 0x0200, 0x4000, 0x8000, 0x0002, 0x0004,
                                                     0x0010, 0,      0,      0,      0x0040, 0,      0x1000, 0x2000};

std::int16_t clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                            std::numeric_limits<std::int16_t>::max()));
}

std::int16_t scale_axis(std::uint16_t raw, std::uint16_t centre) {
  const std::int64_t d = static_cast<std::int64_t>(raw) - centre;
  const std::int64_t range = d < 0 ? centre : 4095 - static_cast<std::int64_t>(centre);
  if (range <= 0 || (d < 0 ? -d : d) < 192) return 0;
  return clamp16(d * 32767 / range);
}

std::uint16_t u16_at(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

}  // namespace

std::span<const ButtonName> clone_button_table(Gen2Side side) {
  if (side == Gen2Side::Right) return right_table;
  return left_table;
}

std::vector<std::string> collect_button_names(std::span<const ButtonName> table, std::uint32_t mask) {
  std::vector<std::string> out;
  for (const auto& b : table)
    if (mask & b.bit) out.emplace_back(b.name);
  return out;
}

std::optional<pj::Jc2InputEventRecord> decode_clone_input(CloneDecoderState& st, Gen2Side side, SideSource source,
                                                          std::span<const std::uint8_t> d) {
  if (d.size() < 8) return std::nullopt;
  const std::size_t s = side == Gen2Side::Right ? 1 : 0;
  const auto& raw_map = side == Gen2Side::Right ? right_raw : left_raw;
  const std::uint16_t raw_bits = static_cast<std::uint16_t>(d[2] | (d[3] << 8));
  std::uint32_t mask = 0;
  for (std::size_t bit = 0; bit < 16; ++bit)
    if (raw_bits & (1u << bit)) mask |= raw_map[bit];

  pj::Jc2InputEventRecord rec;
  rec.side = static_cast<std::uint8_t>(side);
  rec.side_source = static_cast<std::uint8_t>(source);
  rec.seq = d[0];
  rec.button_mask = mask;
  rec.pressed = mask & ~st.previous_buttons;
  rec.released = st.previous_buttons & ~mask;

  const auto [raw_x, raw_y] = pj::unpack_stick12(d.subspan<5, 3>());
  if (!st.calibrated) {
    st.sum_x += raw_x;
    st.sum_y += raw_y;
    ++st.sample_count;
    if (st.sample_count >= 8) {
      st.centre_x = static_cast<std::uint16_t>(st.sum_x / st.sample_count);
      st.centre_y = static_cast<std::uint16_t>(st.sum_y / st.sample_count);
      st.calibrated = true;
    }
  } else {
    rec.stick_x = scale_axis(raw_x, st.centre_x);
    rec.stick_y = clamp16(-static_cast<std::int64_t>(scale_axis(raw_y, st.centre_y)));
  }

  if (d.size() >= 44)
    for (std::size_t i = 0; i < 3; ++i) rec.accel[i] = static_cast<std::int16_t>(u16_at(d, 33 + s + 4 * i));

  if (d.size() >= 32) {
    std::array<std::uint16_t, 3> motion{};
    for (std::size_t i = 0; i < 3; ++i) motion[i] = u16_at(d, 21 + s + 4 * i);
    if (st.have_previous_motion) {
      for (std::size_t i = 0; i < 3; ++i) {
        const auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(motion[i] - st.previous_motion[i]));
        rec.gyro[i] = clamp16(2 * static_cast<std::int64_t>(diff));
      }
      rec.gyro_valid = true;
    }
    st.previous_motion = motion;
    st.have_previous_motion = true;
  } else {
    st.have_previous_motion = false;
  }
  st.previous_buttons = mask;

  const auto table = clone_button_table(side);
  rec.buttons = collect_button_names(table, rec.button_mask);
  rec.pressed_buttons = collect_button_names(table, rec.pressed);
  rec.released_buttons = collect_button_names(table, rec.released);
  rec.raw_len = d.size();
  rec.raw_hex = core::hex::encode(d);
  rec.events.push_back(JoyconInput{JoyconInput::Button{rec.button_mask, rec.pressed, rec.released}});
  rec.events.push_back(JoyconInput{JoyconInput::Stick{rec.side, rec.stick_x, rec.stick_y}});
  if (d.size() >= 32) {
    JoyconInput::Imu imu;
    for (std::size_t i = 0; i < 3; ++i) {
      imu.accel[i] = static_cast<float>(rec.accel[i]);
      imu.gyro[i] = static_cast<float>(rec.gyro[i]);
    }
    rec.events.push_back(JoyconInput{imu});
  }
  return rec;
}

std::string format_clone_input_line(std::uint64_t frame, const pj::Jc2InputEventRecord& r, bool with_len) {
  std::string names;
  for (const auto& b : r.buttons) {
    if (!names.empty()) names += '+';
    names += b;
  }
  if (names.empty()) names = "-";
  const std::string gyro =
      r.gyro_valid ? fmt::format(" gyro=({},{},{})", r.gyro[0], r.gyro[1], r.gyro[2]) : std::string(" gyro=(warming)");
  const std::string len = with_len ? fmt::format(" raw_len={}", r.raw_len) : std::string();
  return fmt::format("[#{:>4}] side={} src={} ctr=0x{:02X} btn=0x{:06X} {:<18} stick=({:6},{:6}) accel=({:6},{:6},{:6}){}{}",
                     frame, side_text(static_cast<Gen2Side>(r.side == 1 ? 1 : 0)),
                     side_source_text(static_cast<SideSource>(r.side_source > 2 ? 2 : r.side_source)), r.seq,
                     r.button_mask, names, r.stick_x, r.stick_y, r.accel[0], r.accel[1], r.accel[2], gyro, len);
}

}  // namespace zv::device_joycon::gen2
