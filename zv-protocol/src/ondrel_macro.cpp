#include "zv/protocol/ondrel_macro.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/core/debug.hpp>

namespace zv::protocol::ondrel_macro {

namespace {

using Kind = OndrelMacroError::Kind;

constexpr std::array<std::uint32_t, 256> make_crc32_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    t[i] = c;
  }
  return t;
}
constexpr auto crc32_table = make_crc32_table();

OndrelMacroError err(Kind kind, std::uint64_t value = 0) { return {.kind = kind, .value = value}; }

void write_frame(zv::core::ByteWriter& w, const OndrelMacroFrameV1& f) {
  w.u8(static_cast<std::uint8_t>(f.target_device));
  w.u8(f.flags);
  w.u16_le(f.duration_ms);
  switch (f.target_device) {
    case OndrelMacroTarget::kbm:
      w.u8(f.modifiers);
      w.bytes(f.keys);
      w.u8(f.mouse_buttons);
      w.i16_le(f.mouse_dx);
      w.i16_le(f.mouse_dy);
      break;
    case OndrelMacroTarget::nspro:
      w.bytes(f.nspro_buttons);
      w.u8(0);
      w.u16_le(f.nspro_left_x);
      w.u16_le(f.nspro_left_y);
      w.u16_le(f.nspro_right_x);
      w.u16_le(f.nspro_right_y);
      break;
    default:
      w.u16_le(f.xbox_buttons);
      w.u8(f.xbox_left_trigger);
      w.u8(f.xbox_right_trigger);
      w.i16_le(f.xbox_left_x);
      w.i16_le(f.xbox_left_y);
      w.i16_le(f.xbox_right_x);
      w.i16_le(f.xbox_right_y);
      break;
  }
}

}  // namespace

std::string_view name(OndrelMacroTarget v) {
  switch (v) {
    case OndrelMacroTarget::kbm: return "kbm";
    case OndrelMacroTarget::nspro: return "nspro";
    case OndrelMacroTarget::xbox360: return "xbox360";
  }
  return "unknown";
}

std::string_view name(OndrelMacroActivator v) {
  switch (v) {
    case OndrelMacroActivator::press: return "press";
    case OndrelMacroActivator::hold: return "hold";
    case OndrelMacroActivator::release: return "release";
  }
  return "unknown";
}

std::string_view name(OndrelMacroTriggerType v) {
  switch (v) {
    case OndrelMacroTriggerType::keyboard_key: return "keyboard_key";
    case OndrelMacroTriggerType::keyboard_modifier: return "keyboard_modifier";
    case OndrelMacroTriggerType::mouse_button: return "mouse_button";
    case OndrelMacroTriggerType::jc2_button: return "jc2_button";
    case OndrelMacroTriggerType::jc2_stick_dir: return "jc2_stick_dir";
    case OndrelMacroTriggerType::nspro_button: return "nspro_button";
    case OndrelMacroTriggerType::nspro_stick_dir: return "nspro_stick_dir";
    case OndrelMacroTriggerType::xbox_button: return "xbox_button";
    case OndrelMacroTriggerType::xbox_trigger: return "xbox_trigger";
    case OndrelMacroTriggerType::xbox_stick_dir: return "xbox_stick_dir";
  }
  return "unknown";
}

std::optional<OndrelMacroTarget> target_from_byte(std::uint8_t b) {
  if (b >= 1 && b <= 3) return static_cast<OndrelMacroTarget>(b);
  return std::nullopt;
}

std::optional<OndrelMacroActivator> activator_from_byte(std::uint8_t b) {
  if (b >= 1 && b <= 3) return static_cast<OndrelMacroActivator>(b);
  return std::nullopt;
}

std::optional<OndrelMacroTriggerType> trigger_type_from_byte(std::uint8_t b) {
  switch (b) {
    case 0x01: case 0x02: case 0x03: case 0x10: case 0x11:
    case 0x20: case 0x21: case 0x30: case 0x31: case 0x32:
      return static_cast<OndrelMacroTriggerType>(b);
    default: return std::nullopt;
  }
}

std::string OndrelMacroError::message() const {
  switch (kind) {
    case Kind::PayloadTooShort: return fmt::format("Ondrel macro payload too short: expected {}, got {}", expected, got);
    case Kind::LengthMismatch: return fmt::format("Ondrel macro length mismatch: expected {}, got {}", expected, got);
    case Kind::BadMagic: return "Ondrel macro bad magic";
    case Kind::UnsupportedVersion: return fmt::format("Ondrel macro unsupported version 0x{:02x}", value);
    case Kind::CrcMismatch: return "Ondrel macro CRC mismatch";
    case Kind::TooManyTriggers: return fmt::format("Ondrel macro too many triggers: {}", value);
    case Kind::TooManyFrames: return fmt::format("Ondrel macro too many frames: {}", value);
    case Kind::InvalidTrigger: return fmt::format("Ondrel macro invalid trigger at index {}", value);
    case Kind::InvalidFrame: return fmt::format("Ondrel macro invalid frame at index {}", value);
    case Kind::UnknownTarget: return fmt::format("Ondrel macro unknown target 0x{:02x}", value);
    case Kind::UnknownTriggerType: return fmt::format("Ondrel macro unknown trigger type 0x{:02x}", value);
    case Kind::UnknownActivator: return fmt::format("Ondrel macro unknown activator 0x{:02x}", value);
    case Kind::TargetNotImplemented:
      return "target_not_implemented: Ondrel firmware does not support this macro target";
    case Kind::InvalidInfo: return fmt::format("Ondrel macro invalid info: {}", text);
  }
  return "Ondrel macro error";
}

std::uint32_t crc32_ieee(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (auto b : data) crc = (crc >> 8) ^ crc32_table[(crc ^ b) & 0xFF];
  return crc ^ 0xFFFFFFFFu;
}

OndrelMacroV1Config OndrelMacroV1Config::new_empty() {
  OndrelMacroV1Config c;
  c.version = 1;
  c.flags = 0;
  c.total_len = static_cast<std::uint16_t>(macro_fixed_size);
  c.generation = 1;
  c.capability_bits = capability_base;
  c.default_tap_ms = 40;
  c.default_gap_ms = 20;
  c.finalize();
  return c;
}

std::vector<std::uint8_t> OndrelMacroV1Config::encode(std::uint32_t crc) const {
  zv::core::ByteWriter w(macro_fixed_size + macro_frame_size * frames.size());
  w.bytes(macro_magic);
  w.u8(version);
  w.u8(flags);
  w.u16_le(total_len);
  w.u16_le(static_cast<std::uint16_t>(triggers.size()));
  w.u16_le(static_cast<std::uint16_t>(frames.size()));
  w.u16_le(generation);
  w.u16_le(capability_bits);
  w.u32_le(crc);
  w.u16_le(default_tap_ms);
  w.u16_le(default_gap_ms);
  w.zeros(8);
  for (std::size_t i = 0; i < macro_trigger_slots; ++i) {
    if (i >= triggers.size()) {
      w.zeros(macro_slot_size);
      continue;
    }
    const auto& t = triggers[i];
    w.u8(static_cast<std::uint8_t>(t.target_device));
    w.u8(static_cast<std::uint8_t>(t.trigger_type));
    w.u16_le(t.trigger_id);
    w.u8(static_cast<std::uint8_t>(t.activator));
    w.u8(t.flags);
    w.u16_le(t.hold_ms);
    w.u16_le(t.first_frame);
    w.u16_le(t.frame_count);
    w.u16_le(t.macro_id);
    w.u16_le(t.reserved);
  }
  for (const auto& f : frames) write_frame(w, f);
  return std::move(w).take();
}

void OndrelMacroV1Config::finalize() {
  version = 1;
  trigger_count = static_cast<std::uint16_t>(triggers.size());
  frame_count = static_cast<std::uint16_t>(frames.size());
  total_len = static_cast<std::uint16_t>(macro_fixed_size + macro_frame_size * frames.size());
  crc32 = 0;
  auto blob = encode(0);
  crc32 = crc32_ieee(blob);
}

MacroResult<void> OndrelMacroV1Config::validate() const {
  if (version != 1) return std::unexpected(err(Kind::UnsupportedVersion, version));
  if (triggers.size() > macro_trigger_slots) return std::unexpected(err(Kind::TooManyTriggers, triggers.size()));
  if (frames.size() > macro_max_frames) return std::unexpected(err(Kind::TooManyFrames, frames.size()));
  const std::size_t expected_len = macro_fixed_size + macro_frame_size * frames.size();
  if (total_len != expected_len)
    return std::unexpected(OndrelMacroError{.kind = Kind::LengthMismatch, .expected = expected_len, .got = total_len});
  for (std::size_t i = 0; i < triggers.size(); ++i) {
    const auto& t = triggers[i];
    if (t.frame_count == 0 || std::size_t{t.first_frame} + t.frame_count > frames.size())
      return std::unexpected(err(Kind::InvalidTrigger, i));
  }
  OndrelMacroV1Config copy = *this;
  copy.finalize();
  if (copy.crc32 != crc32) return std::unexpected(err(Kind::CrcMismatch));
  return {};
}

MacroResult<OndrelMacroV1Config> OndrelMacroV1Config::parse(std::span<const std::uint8_t> blob) {
  if (blob.size() < macro_fixed_size)
    return std::unexpected(
        OndrelMacroError{.kind = Kind::PayloadTooShort, .expected = macro_fixed_size, .got = blob.size()});
  if (!std::equal(macro_magic.begin(), macro_magic.end(), blob.begin())) return std::unexpected(err(Kind::BadMagic));
  zv::core::ByteReader r(blob.subspan(4));
  OndrelMacroV1Config c;
  c.version = r.u8();
  c.flags = r.u8();
  c.total_len = r.u16_le();
  c.trigger_count = r.u16_le();
  c.frame_count = r.u16_le();
  c.generation = r.u16_le();
  c.capability_bits = r.u16_le();
  c.crc32 = r.u32_le();
  c.default_tap_ms = r.u16_le();
  c.default_gap_ms = r.u16_le();
  if (c.trigger_count > macro_trigger_slots) return std::unexpected(err(Kind::TooManyTriggers, c.trigger_count));
  if (c.frame_count > macro_max_frames) return std::unexpected(err(Kind::TooManyFrames, c.frame_count));
  const std::size_t expected_len = macro_fixed_size + macro_frame_size * c.frame_count;
  // Report the length the blob declares against the length it has; when the two agree
  // but the frame count calls for another length, report that one instead.
  if (c.total_len != blob.size())
    return std::unexpected(OndrelMacroError{.kind = Kind::LengthMismatch, .expected = c.total_len, .got = blob.size()});
  if (blob.size() != expected_len)
    return std::unexpected(OndrelMacroError{.kind = Kind::LengthMismatch, .expected = expected_len, .got = blob.size()});
  for (std::size_t i = 0; i < c.trigger_count; ++i) {
    zv::core::ByteReader s(blob.subspan(macro_header_size + i * macro_slot_size));
    const std::uint8_t target = s.u8();
    const std::uint8_t type = s.u8();
    const std::uint16_t id = s.u16_le();
    const std::uint8_t activator = s.u8();
    auto tt = target_from_byte(target);
    if (!tt) return std::unexpected(err(Kind::UnknownTarget, target));
    auto ty = trigger_type_from_byte(type);
    if (!ty) return std::unexpected(err(Kind::UnknownTriggerType, type));
    auto ac = activator_from_byte(activator);
    if (!ac) return std::unexpected(err(Kind::UnknownActivator, activator));
    OndrelMacroTriggerV1 t;
    t.target_device = *tt;
    t.trigger_type = *ty;
    t.trigger_id = id;
    t.activator = *ac;
    t.flags = s.u8();
    t.hold_ms = s.u16_le();
    t.first_frame = s.u16_le();
    t.frame_count = s.u16_le();
    t.macro_id = s.u16_le();
    t.reserved = s.u16_le();
    c.triggers.push_back(t);
  }
  for (std::size_t j = 0; j < c.frame_count; ++j) {
    zv::core::ByteReader s(blob.subspan(macro_fixed_size + j * macro_frame_size));
    const std::uint8_t target = s.u8();
    auto tt = target_from_byte(target);
    if (!tt) return std::unexpected(err(Kind::UnknownTarget, target));
    OndrelMacroFrameV1 f;
    f.target_device = *tt;
    f.flags = s.u8();
    f.duration_ms = s.u16_le();
    switch (*tt) {
      case OndrelMacroTarget::kbm:
        f.modifiers = s.u8();
        f.keys = s.array<6>();
        f.mouse_buttons = s.u8();
        f.mouse_dx = s.i16_le();
        f.mouse_dy = s.i16_le();
        break;
      case OndrelMacroTarget::nspro:
        f.nspro_buttons = s.array<3>();
        s.skip(1);
        f.nspro_left_x = s.u16_le();
        f.nspro_left_y = s.u16_le();
        f.nspro_right_x = s.u16_le();
        f.nspro_right_y = s.u16_le();
        break;
      case OndrelMacroTarget::xbox360:
        f.xbox_buttons = s.u16_le();
        f.xbox_left_trigger = s.u8();
        f.xbox_right_trigger = s.u8();
        f.xbox_left_x = s.i16_le();
        f.xbox_left_y = s.i16_le();
        f.xbox_right_x = s.i16_le();
        f.xbox_right_y = s.i16_le();
        break;
    }
    c.frames.push_back(f);
  }
  if (auto v = c.validate(); !v) return std::unexpected(v.error());
  return c;
}

std::uint16_t OndrelMacroV1Config::compute_capability_bits() const {
  std::uint16_t bits = 0;
  auto target_bit = [](OndrelMacroTarget t) -> std::uint16_t {
    if (t == OndrelMacroTarget::kbm) return 0;
    if (t == OndrelMacroTarget::nspro) return capability_nspro;
    return capability_xbox360;
  };
  for (const auto& t : triggers) {
    if ((static_cast<std::uint8_t>(t.trigger_type) & 0x3E) == 0x10) bits |= capability_jc2;
    bits |= target_bit(t.target_device);
  }
  for (const auto& f : frames) bits |= target_bit(f.target_device);
  return bits;
}

namespace {

// The info's fields as they stand in the payload, or in a blob's header (without the chunk).
OndrelMacroInfo read_macro_info(zv::core::ByteReader& r) {
  OndrelMacroInfo info;
  info.magic = r.array<4>();
  info.version = r.u8();
  info.flags = r.u8();
  info.total_len = r.u16_le();
  info.trigger_count = r.u16_le();
  info.frame_count = r.u16_le();
  info.generation = r.u16_le();
  info.capability_bits = r.u16_le();
  info.crc32 = r.u32_le();
  return info;
}

}  // namespace

MacroResult<OndrelMacroInfo> OndrelMacroInfo::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < size)
    return std::unexpected(OndrelMacroError{.kind = Kind::PayloadTooShort, .expected = size, .got = payload.size()});
  if (!std::equal(macro_magic.begin(), macro_magic.end(), payload.begin())) return std::unexpected(err(Kind::BadMagic));
  zv::core::ByteReader r(payload);
  OndrelMacroInfo info = read_macro_info(r);
  info.max_chunk = r.u8();
  info.extra1 = r.u8();
  info.extra2 = r.u8();
  if (info.total_len < macro_fixed_size || info.total_len > macro_max_size)
    return std::unexpected(OndrelMacroError{.kind = Kind::InvalidInfo, .text = "bad total_len"});
  return info;
}

OndrelMacroInfo OndrelMacroInfo::of_blob(std::span<const std::uint8_t> blob, std::uint8_t max_chunk) {
  zv::core::ByteReader r(blob);
  OndrelMacroInfo info = read_macro_info(r);
  info.max_chunk = max_chunk;
  return info;
}

std::vector<std::uint8_t> OndrelMacroInfo::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.bytes(magic).u8(version).u8(flags).u16_le(total_len).u16_le(trigger_count).u16_le(frame_count);
  w.u16_le(generation).u16_le(capability_bits).u32_le(crc32).u8(max_chunk).u8(extra1).u8(extra2).zeros(1);
  return std::move(w).take();
}

nlohmann::json OndrelMacroInfo::to_json_value() const {
  return {{"capability_bits", capability_bits}, {"crc32", crc32},         {"frame_count", frame_count},
          {"generation", generation},           {"max_chunk", max_chunk}, {"total_len", total_len},
          {"trigger_count", trigger_count},     {"version", version}};
}

void debug_write(std::string& out, const OndrelMacroInfo& i) {
  zv::core::DebugStruct(out, "OndrelMacroInfo")
      .field("magic", i.magic)
      .field("version", i.version)
      .field("flags", i.flags)
      .field("total_len", i.total_len)
      .field("trigger_count", i.trigger_count)
      .field("frame_count", i.frame_count)
      .field("generation", i.generation)
      .field("capability_bits", i.capability_bits)
      .field("crc32", i.crc32)
      .field("max_chunk", i.max_chunk)
      .field("extra1", i.extra1)
      .field("extra2", i.extra2)
      .finish();
}

MacroResult<OndrelMacroWriteBegin> OndrelMacroWriteBegin::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < size)
    return std::unexpected(OndrelMacroError{.kind = Kind::PayloadTooShort, .expected = size, .got = payload.size()});
  zv::core::ByteReader r(payload);
  OndrelMacroWriteBegin b;
  b.total_len = r.u16_le();
  b.crc32 = r.u32_le();
  return b;
}

std::vector<std::uint8_t> OndrelMacroWriteBegin::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.u16_le(total_len).u32_le(crc32);
  return std::move(w).take();
}

OndrelMacroFrameV1 build_xbox_stick_frame(bool right, std::uint8_t direction, std::uint8_t percent,
                                          std::uint16_t duration_ms) {
  OndrelMacroFrameV1 f;
  f.target_device = OndrelMacroTarget::xbox360;
  f.duration_ms = duration_ms;
  const int p = std::min<int>(percent, 100);
  const int v = (p * 32767 + 50) / 100;
  int x = 0, y = 0;
  switch (direction) {
    case 0: y = v; break;
    case 1: y = -v; break;
    case 2: x = -v; break;
    case 3: x = v; break;
    default: break;
  }
  if (right) {
    f.xbox_right_x = static_cast<std::int16_t>(x);
    f.xbox_right_y = static_cast<std::int16_t>(y);
    f.flags = 0x08;
  } else {
    f.xbox_left_x = static_cast<std::int16_t>(x);
    f.xbox_left_y = static_cast<std::int16_t>(y);
    f.flags = 0x04;
  }
  return f;
}

OndrelMacroFrameV1 build_nspro_stick_frame(bool right, std::uint8_t direction, std::uint8_t percent,
                                           std::uint16_t duration_ms) {
  OndrelMacroFrameV1 f;
  f.target_device = OndrelMacroTarget::nspro;
  f.duration_ms = duration_ms;
  const int p = std::min<int>(percent, 100);
  const int v = (p * 2047 + 50) / 100;
  int x = 2048, y = 2047;
  switch (direction) {
    case 0: y = 2047 + v; break;
    case 1: y = 2047 - v; break;
    case 2: x = 2048 - v; break;
    case 3: x = 2048 + v; break;
    default: break;
  }
  if (right) {
    f.nspro_right_x = static_cast<std::uint16_t>(x);
    f.nspro_right_y = static_cast<std::uint16_t>(y);
    f.flags = 0x08;
  } else {
    f.nspro_left_x = static_cast<std::uint16_t>(x);
    f.nspro_left_y = static_cast<std::uint16_t>(y);
    f.flags = 0x04;
  }
  return f;
}

}  // namespace zv::protocol::ondrel_macro
