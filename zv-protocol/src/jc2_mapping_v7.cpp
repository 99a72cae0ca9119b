/*
 * Encodes, decodes, checks and builds the version 7 mapping table, a header followed by fixed-size
 * entries that each tie a source to a target. decode accepts a blob only if lengths, ranges,
 * entries and CRC agree, while to_bytes writes the members just as they stand. finalize brings
 * count, length and CRC in line with the entries, so it must run after a change and before
 * to_bytes. The setters and append_v7_entries leave that call to their caller; build returns a
 * finalized table made from a legacy Jc2MappingConfig. Jc2MappingV7Info is a short summary with
 * the same header figures plus transfer limits.
 */
#include "zv/protocol/jc2_mapping_v7.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <zv/core/bytes.hpp>
#include <zv/core/debug.hpp>
#include "zv/protocol/chunked_transfer.hpp"
#include "zv/protocol/jc2_grammar.hpp"
#include "zv/protocol/jc2_mapping.hpp"

namespace zv::protocol::jc2 {

namespace {

using Kind = Jc2ProtocolError::Kind;

// Precomputes, at compile time, the effect of shifting one byte through the polynomial 0x1021,
// highest bit first. Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth
// drops that bit and leaves 0x1021.
constexpr std::array<std::uint16_t, 256> make_crc16_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
    t[i] = c;
  }
  return t;
}
constexpr auto crc16_table = make_crc16_table();

// Byte position of crc16 as write_header lays it out: 4 magic, 1 version, 1 flags, three 2-byte
// numbers, two 4-byte masks and six single bytes make 26. A field inserted ahead of the CRC moves
// it.
constexpr std::size_t crc_offset = 26;

// Must stay in step with the reads in decode, field by field; the header comes to 32 bytes.
void write_header(zv::core::ByteWriter& w, const Jc2MappingV7Config& c) {
  w.bytes(c.magic);
  w.u8(c.version);
  w.u8(c.flags);
  w.u16_le(c.total_len);
  w.u16_le(c.entry_count);
  w.u16_le(c.generation);
  w.u32_le(c.left_button_enable_mask);
  w.u32_le(c.right_button_enable_mask);
  w.u8(c.left_stick_enabled);
  w.u8(c.right_stick_enabled);
  w.u8(c.left_imu_enabled);
  w.u8(c.right_imu_enabled);
  w.u8(c.imu_priority);
  w.u8(c.stick_deadzone_pct);
  w.u16_le(c.crc16);
  w.bytes(c.reserved);
}

// Twelve bytes per entry, in the order decode reads them.
void write_entry(zv::core::ByteWriter& w, const Jc2MappingV7Entry& e) {
  w.u8(e.source_side);
  w.u8(e.source_type);
  w.u8(e.source_id);
  w.u8(e.source_axis);
  w.u8(e.target_device);
  w.u8(e.target_type);
  w.u16_le(e.target_id);
  w.i16_le(e.scale);
  w.u8(e.flags);
  w.u8(e.param);
}

// Takes the blob by value, so clearing the CRC bytes touches only a copy. They must be zero
// because finalize computes the CRC with crc16 set to 0.
std::uint16_t blob_crc(std::vector<std::uint8_t> blob) {
  blob[crc_offset] = 0;
  blob[crc_offset + 1] = 0;
  return crc16_ccitt(blob);
}

}  // namespace

std::uint16_t crc16_ccitt(std::span<const std::uint8_t> data) {
  // Starting from 0xFFFF makes leading zero bytes count; empty data returns 0xFFFF itself.
  std::uint16_t crc = 0xFFFF;
  for (auto b : data) crc = static_cast<std::uint16_t>((crc << 8) ^ crc16_table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

// Each source type is bounded by different members: types 1 and 2 by source_id, types 3 and 4 by
// source_axis, and type 5 by both. A member that a type does not use is not checked.
bool Jc2MappingV7Entry::source_is_valid() const {
  if (source_side != 0 && source_side != 1 && source_side != 255) return false;
  switch (source_type) {
    case 1:
      // Left buttons run to id 10 and right ones to 11, which matches the masks 0x7FF and 0xFFF in
      // build. A button needs a definite side, so 255 fails here.
      if (source_side == 0) return source_id <= 10;
      if (source_side == 1) return source_id <= 11;
      return false;
    case 2: return source_id <= 3;
    case 3: return source_axis <= 1;
    case 4: return source_axis <= 5;
    case 5:
      if (source_axis != 0) return false;
      // Id 1 is valid only with side 255; ids 0 and 2 to 8 accept 0, 1 or 255.
      if (source_id == 1) return source_side == 255;
      return source_id <= 8;
    default: return false;
  }
}

// The bounds on target_id depend on device and type. In build, device 1 is keyboard and mouse, 2
// the Switch Pro controller and 3 the Xbox 360 controller.
bool Jc2MappingV7Entry::target_is_valid() const {
  switch (target_device) {
    case 1:
      if (target_type == 0x01) return target_id < 232;
      if (target_type == 0x02) return target_id < 32;
      if (target_type == 0x03) return target_id < 3;
      return false;
    case 2:
      // High byte 0 to 2, low byte nonzero: 0x0240 passes, while 0x0200 and 0x0301 fail.
      if (target_type == 0x10) return target_id < 0x300 && (target_id & 0xFF) != 0;
      if (target_type == 0x11) return target_id < 4;
      if (target_type == 0x12) return target_id < 6;
      return false;
    case 3:
      if (target_type == 0x20) return true;
      if (target_type == 0x21) return target_id < 4;
      if (target_type == 0x22) return target_id < 2;
      return false;
    default: return false;
  }
}

// Target type and id, scale, flags and param are not compared, so entries that send one source to
// two different keys of the same device share a key, and entries for two devices do not.
bool Jc2MappingV7Entry::same_replacement_key(const Jc2MappingV7Entry& o) const {
  return source_side == o.source_side && source_type == o.source_type && source_id == o.source_id &&
         source_axis == o.source_axis && target_device == o.target_device;
}

std::vector<std::uint8_t> Jc2MappingV7Config::to_bytes() const {
  zv::core::ByteWriter w(mapping_v7_header_size + mapping_v7_entry_size * entries.size());
  write_header(w, *this);
  for (const auto& e : entries) write_entry(w, e);
  return std::move(w).take();
}

void Jc2MappingV7Config::finalize() {
  magic = mapping_v7_magic;
  version = mapping_v7_version;
  entry_count = static_cast<std::uint16_t>(entries.size());
  total_len = static_cast<std::uint16_t>(mapping_v7_header_size + mapping_v7_entry_size * entries.size());
  // Count and length are set before this because the CRC covers them, and crc16 is zeroed so that
  // its old value does not enter the new sum.
  crc16 = 0;
  crc16 = crc16_ccitt(to_bytes());
}

// Works on re-encoded members, so it also detects a change made since the last finalize().
bool Jc2MappingV7Config::crc_matches() const { return blob_crc(to_bytes()) == crc16; }

// Earlier checks guard later steps: the size test covers the magic and version bytes, the entry
// limit bounds the reservation, and the two length tests come before the entry loop.
Jc2Result<Jc2MappingV7Config> Jc2MappingV7Config::decode(std::span<const std::uint8_t> blob) {
  if (blob.size() < mapping_v7_header_size)
    return std::unexpected(Jc2ProtocolError::payload_too_short(mapping_v7_header_size, blob.size()));
  if (!std::equal(mapping_v7_magic.begin(), mapping_v7_magic.end(), blob.begin()))
    return std::unexpected(Jc2ProtocolError::plain(Kind::BadMagic));
  if (blob[4] != mapping_v7_version)
    return std::unexpected(Jc2ProtocolError::with_value(Kind::UnsupportedMappingVersion, blob[4]));
  zv::core::ByteReader r(blob);
  Jc2MappingV7Config c;
  c.magic = r.array<4>();
  c.version = r.u8();
  c.flags = r.u8();
  c.total_len = r.u16_le();
  c.entry_count = r.u16_le();
  c.generation = r.u16_le();
  c.left_button_enable_mask = r.u32_le();
  c.right_button_enable_mask = r.u32_le();
  c.left_stick_enabled = r.u8();
  c.right_stick_enabled = r.u8();
  c.left_imu_enabled = r.u8();
  c.right_imu_enabled = r.u8();
  c.imu_priority = r.u8();
  c.stick_deadzone_pct = r.u8();
  c.crc16 = r.u16_le();
  c.reserved = r.array<4>();
  if (c.entry_count > mapping_v7_max_entries)
    return std::unexpected(Jc2ProtocolError::with_value(Kind::TooManyMappingEntries, c.entry_count));
  // With 32 header bytes and 12 per entry, three entries need 68 bytes. The declared length must
  // equal this and the blob must equal the declared length, so trailing bytes are refused too.
  const std::size_t expected_len = mapping_v7_header_size + mapping_v7_entry_size * c.entry_count;
  if (c.total_len != expected_len) return std::unexpected(Jc2ProtocolError::length_mismatch(expected_len, c.total_len));
  if (blob.size() != c.total_len) return std::unexpected(Jc2ProtocolError::length_mismatch(c.total_len, blob.size()));
  c.entries.reserve(c.entry_count);
  for (std::size_t i = 0; i < c.entry_count; ++i) {
    Jc2MappingV7Entry e;
    e.source_side = r.u8();
    e.source_type = r.u8();
    e.source_id = r.u8();
    e.source_axis = r.u8();
    e.target_device = r.u8();
    e.target_type = r.u8();
    e.target_id = r.u16_le();
    e.scale = r.i16_le();
    e.flags = r.u8();
    e.param = r.u8();
    c.entries.push_back(e);
  }
  if (r.failed()) return std::unexpected(Jc2ProtocolError::payload_too_short(expected_len, blob.size()));
  if (c.imu_priority > 3) return std::unexpected(Jc2ProtocolError::with_value(Kind::InvalidImuPriority, c.imu_priority));
  // This byte holds the haptic mode plus one, or 0 for unset, which leaves 0 to 3.
  if (c.reserved[3] > 3) return std::unexpected(Jc2ProtocolError::mapping_info("punch haptic mode out of range"));
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    const auto& e = c.entries[i];
    // Type 2 sources on mouse target 0 or 1 have to name one side, so 255 is refused here although
    // source and target may each be valid alone.
    bool mouse_axis_both = e.source_type == 2 && e.target_device == 1 && e.target_type == 3 && e.target_id <= 1 &&
                           e.source_side == 255;
    if (!e.source_is_valid() || !e.target_is_valid() || mouse_axis_both)
      return std::unexpected(Jc2ProtocolError::with_value(Kind::InvalidMappingEntry, i));
  }
  // Comes last, so a blob with a bad entry reports that entry even when its CRC is wrong as well.
  if (!c.crc_matches()) return std::unexpected(Jc2ProtocolError::plain(Kind::CrcMismatch));
  return c;
}

// Appends without comparing keys, so duplicates stay; the header count, length and CRC lag behind
// until finalize().
void append_v7_entries(std::vector<Jc2MappingV7Entry>& entries, std::vector<Jc2MappingV7Entry> added) {
  entries.insert(entries.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

Jc2Result<void> set_imu_stab_sensitivity(Jc2MappingV7Config& config, std::uint8_t value) {
  if (value > 10)
    return std::unexpected(
        Jc2ProtocolError::mapping_name(fmt::format("IMU stab sensitivity must be in the range 0..{}", 10)));
  // Settings 0 to 10 become bytes 1 to 11. The CRC is not updated here.
  config.reserved[0] = static_cast<std::uint8_t>(value + 1);
  return {};
}

Jc2Result<void> set_imu_mouse_sensitivity(Jc2MappingV7Config& config, std::uint8_t value) {
  if (value > 10)
    return std::unexpected(
        Jc2ProtocolError::mapping_name(fmt::format("IMU mouse sensitivity must be in the range 0..{}", 10)));
  config.reserved[1] = static_cast<std::uint8_t>(value + 1);
  return {};
}

Jc2Result<void> set_punch_combo_window_level(Jc2MappingV7Config& config, std::uint8_t value) {
  if (value < 1 || value > 5)
    return std::unexpected(Jc2ProtocolError::mapping_name(
        fmt::format("IMU punch combo window level must be in the range {}..{}", 1, 5)));
  // Levels 1 to 5 become bytes 2 to 6, so a byte of 1 never comes from this setter.
  config.reserved[2] = static_cast<std::uint8_t>(value + 1);
  return {};
}

Jc2Result<void> set_punch_haptic_mode(Jc2MappingV7Config& config, std::string_view mode) {
  auto m = parse_punch_haptic_mode(mode);
  if (!m) return std::unexpected(Jc2ProtocolError::mapping_name(m.error()));
  config.reserved[3] = static_cast<std::uint8_t>(*m + 1);
  return {};
}

// Looks only at type 2 sources with id 0 or 1 that drive Switch Pro target 1 or 3 of type 0x11;
// other entries pass. Id 1, which build uses for stick up, must have a negative effective scale,
// and id 0, stick down, a positive one. The error carries the index of the first entry that breaks
// this.
Jc2Result<void> check_nspro_y_directions(const Jc2MappingV7Config& config) {
  for (std::size_t i = 0; i < config.entries.size(); ++i) {
    const auto& e = config.entries[i];
    if (e.source_type != 2 || e.target_device != 2 || e.target_type != 0x11) continue;
    if (e.target_id != 1 && e.target_id != 3) continue;
    if (e.source_id != 0 && e.source_id != 1) continue;
    // A scale of 0 counts as 100 and flag bit 0 flips the sign: scale 0 with the flag set gives
    // -100, which suits id 1 and fails id 0.
    int effective = e.scale == 0 ? 100 : e.scale;
    if (e.flags & 0x01) effective = -effective;
    bool ok = e.source_id == 1 ? effective < 0 : effective > 0;
    if (!ok) return std::unexpected(Jc2ProtocolError::with_value(Kind::NonCanonicalNsproYDirection, i));
  }
  return {};
}

Jc2Result<Jc2MappingV7Info> Jc2MappingV7Info::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < size) return std::unexpected(Jc2ProtocolError::payload_too_short(size, payload.size()));
  zv::core::ByteReader r(payload);
  Jc2MappingV7Info info;
  info.magic = r.array<4>();
  info.version = r.u8();
  info.flags = r.u8();
  info.total_len = r.u16_le();
  info.entry_count = r.u16_le();
  info.generation = r.u16_le();
  info.reserved16 = r.u16_le();
  info.max_chunk = r.u8();
  info.max_entries = r.u8();
  if (info.magic != mapping_v7_magic) return std::unexpected(Jc2ProtocolError::plain(Kind::BadMagic));
  if (info.version != mapping_v7_version)
    return std::unexpected(Jc2ProtocolError::with_value(Kind::UnsupportedMappingVersion, info.version));
  if (info.entry_count > mapping_v7_max_entries)
    return std::unexpected(Jc2ProtocolError::with_value(Kind::TooManyMappingEntries, info.entry_count));
  if (info.max_entries > mapping_v7_max_entries)
    return std::unexpected(Jc2ProtocolError::mapping_info("max_entries exceeds client limit"));
  // A chunk of 0 bytes could never move any data, so it is refused along with sizes above the
  // transfer's own limit.
  if (info.max_chunk == 0 || info.max_chunk > chunked_transfer::chunk_limit)
    return std::unexpected(Jc2ProtocolError::mapping_info("max_chunk out of range"));
  const std::size_t expected_len = mapping_v7_header_size + mapping_v7_entry_size * info.entry_count;
  if (info.total_len != expected_len)
    return std::unexpected(Jc2ProtocolError::length_mismatch(expected_len, info.total_len));
  return info;
}

std::vector<std::uint8_t> Jc2MappingV7Info::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.bytes(magic);
  w.u8(version);
  w.u8(flags);
  w.u16_le(total_len);
  w.u16_le(entry_count);
  w.u16_le(generation);
  w.u16_le(reserved16);
  w.u8(max_chunk);
  w.u8(max_entries);
  return std::move(w).take();
}

void debug_write(std::string& out, const Jc2MappingV7Info& i) {
  zv::core::DebugStruct(out, "Jc2MappingV7Info")
      .field("magic", i.magic)
      .field("version", i.version)
      .field("flags", i.flags)
      .field("total_len", i.total_len)
      .field("entry_count", i.entry_count)
      .field("generation", i.generation)
      .field("reserved16", i.reserved16)
      .field("max_chunk", i.max_chunk)
      .field("max_entries", i.max_entries)
      .finish();
}

// Each option byte is its setting plus one, so 0 is "not set" and the adapter's default holds.
std::uint8_t Jc2MappingV7Config::imu_stab_sensitivity() const {
  // A byte of 7 reads as 6, the same as unset; bytes above 11 are capped to 10.
  return reserved[0] == 0 ? 6 : static_cast<std::uint8_t>(std::min(reserved[0] - 1, 10));
}

std::uint8_t Jc2MappingV7Config::imu_mouse_sensitivity() const {
  return reserved[1] == 0 ? 6 : static_cast<std::uint8_t>(std::min(reserved[1] - 1, 10));
}

std::uint8_t Jc2MappingV7Config::punch_combo_window_level() const {
  const std::uint8_t b = reserved[2];
  if (b == 0) return 3;
  // Bytes 2 to 6 give levels 1 to 5; a byte of 1 or one above 6 reads as 5.
  return b >= 2 && b <= 6 ? static_cast<std::uint8_t>(b - 1) : 5;
}

std::string_view Jc2MappingV7Config::punch_haptic() const {
  switch (reserved[3]) {
    case 1:
      return "off";
    case 2:
      return "short";
    // Unset (0), 3 and any other value all read as long.
    default:
      return "long";
  }
}

// Carries over the legacy key, mouse-button and Xbox button codes, the left-stick keys and the
// stick dead zone. The other values are fixed here: the legacy sensitivity, gyro, stick-mode and
// right-stick key members are not read.
Jc2MappingV7Config Jc2MappingV7Config::build(const Jc2MappingConfig& l) {
  Jc2MappingV7Config c;
  c.magic = mapping_v7_magic;
  c.version = mapping_v7_version;
  c.flags = 0;
  c.generation = 1;
  c.left_button_enable_mask = 0x000007FF;
  c.right_button_enable_mask = 0x00000FFF;
  c.left_stick_enabled = c.right_stick_enabled = c.left_imu_enabled = c.right_imu_enabled = 1;
  c.imu_priority = 0;
  // Same 5 to 90 range as in apply_mapping_settings, so a legacy 0 becomes 5. The value is also
  // copied into the param of the rows that pass dz, so a later change to stick_deadzone_pct does
  // not alter those rows.
  const std::uint8_t dz = std::clamp<std::uint8_t>(l.km_stick_deadzone, 5, 90);
  c.stick_deadzone_pct = dz;
  // Spells out what the getters return for unset bytes: sensitivity 6 twice, window level 3 and
  // long haptics.
  c.reserved = {7, 7, 4, 3};
  // Arguments are passed on by position into Jc2MappingV7Entry: four for the source, three for the
  // target, then scale, flags and param. Swapping two of them would often still compile.
  auto e = [&](std::uint8_t side, std::uint8_t type, std::uint8_t id, std::uint8_t axis, std::uint8_t dev,
               std::uint8_t ttype, std::uint16_t tid, std::int16_t scale, std::uint8_t flags, std::uint8_t param) {
    c.entries.push_back({side, type, id, axis, dev, ttype, tid, scale, flags, param});
  };
  // Keyboard and mouse.
  e(1, 1, 0, 0, 1, 0x01, l.km_a_keycode, 100, 0, 0);
  e(1, 1, 1, 0, 1, 0x01, l.km_b_keycode, 100, 0, 0);
  e(1, 1, 2, 0, 1, 0x01, l.km_x_keycode, 100, 0, 0);
  e(1, 1, 3, 0, 1, 0x01, l.km_y_keycode, 100, 0, 0);
  e(1, 1, 5, 0, 1, 0x01, l.km_r_keycode, 100, 0, 0);
  e(1, 1, 6, 0, 1, 0x02, l.km_zr_mouse_btn, 100, 0, 0);
  e(1, 1, 4, 0, 1, 0x01, l.km_plus_keycode, 100, 0, 0);
  e(1, 1, 7, 0, 1, 0x01, l.km_rclick_keycode, 100, 0, 0);
  e(0, 1, 1, 0, 1, 0x01, l.km_dpad_up, 100, 0, 0);
  e(0, 1, 0, 0, 1, 0x01, l.km_dpad_down, 100, 0, 0);
  e(0, 1, 3, 0, 1, 0x01, l.km_dpad_left, 100, 0, 0);
  e(0, 1, 2, 0, 1, 0x01, l.km_dpad_right, 100, 0, 0);
  e(0, 1, 6, 0, 1, 0x02, l.km_zl_mouse_btn, 100, 0, 0);
  e(0, 1, 5, 0, 1, 0x01, l.km_l_keycode, 100, 0, 0);
  e(0, 1, 4, 0, 1, 0x01, l.km_minus_keycode, 100, 0, 0);
  e(0, 1, 7, 0, 1, 0x01, l.km_lclick_keycode, 100, 0, 0);
  e(0, 2, 1, 0, 1, 0x01, l.km_lstick_up, 100, 0, dz);
  e(0, 2, 0, 0, 1, 0x01, l.km_lstick_down, 100, 0, dz);
  e(0, 2, 2, 0, 1, 0x01, l.km_lstick_left, 100, 0, dz);
  e(0, 2, 3, 0, 1, 0x01, l.km_lstick_right, 100, 0, dz);
  // The right stick drives the mouse and not keys: ids 1 and 0 share target axis 1, ids 2 and 3
  // share axis 0, all with scale 8 and no flag.
  e(1, 2, 1, 0, 1, 0x03, 1, 8, 0, 15);
  e(1, 2, 0, 0, 1, 0x03, 1, 8, 0, 15);
  e(1, 2, 2, 0, 1, 0x03, 0, 8, 0, 15);
  e(1, 2, 3, 0, 1, 0x03, 0, 8, 0, 15);
  // Switch Pro controller.
  e(1, 1, 3, 0, 2, 0x10, 0x0001, 100, 0, 0);
  e(1, 1, 2, 0, 2, 0x10, 0x0002, 100, 0, 0);
  e(1, 1, 1, 0, 2, 0x10, 0x0004, 100, 0, 0);
  e(1, 1, 0, 0, 2, 0x10, 0x0008, 100, 0, 0);
  e(1, 1, 5, 0, 2, 0x10, 0x0040, 100, 0, 0);
  e(1, 1, 6, 0, 2, 0x10, 0x0080, 100, 0, 0);
  e(1, 1, 4, 0, 2, 0x10, 0x0102, 100, 0, 0);
  e(1, 1, 7, 0, 2, 0x10, 0x0104, 100, 0, 0);
  e(1, 1, 8, 0, 2, 0x10, 0x0110, 100, 0, 0);
  e(0, 1, 0, 0, 2, 0x10, 0x0201, 100, 0, 0);
  e(0, 1, 1, 0, 2, 0x10, 0x0202, 100, 0, 0);
  e(0, 1, 2, 0, 2, 0x10, 0x0204, 100, 0, 0);
  e(0, 1, 3, 0, 2, 0x10, 0x0208, 100, 0, 0);
  e(0, 1, 5, 0, 2, 0x10, 0x0240, 100, 0, 0);
  e(0, 1, 6, 0, 2, 0x10, 0x0280, 100, 0, 0);
  e(0, 1, 4, 0, 2, 0x10, 0x0101, 100, 0, 0);
  e(0, 1, 7, 0, 2, 0x10, 0x0108, 100, 0, 0);
  e(0, 1, 8, 0, 2, 0x10, 0x0120, 100, 0, 0);
  e(1, 3, 0, 0, 2, 0x11, 2, 100, 0, dz);
  e(1, 3, 0, 1, 2, 0x11, 3, 100, 0, dz);
  e(0, 3, 0, 0, 2, 0x11, 0, 100, 0, dz);
  e(0, 3, 0, 1, 2, 0x11, 1, 100, 0, dz);
  // Side 255 with six axes mapped one to one; axes 0 and 3 set flag bit 0, the bit that
  // check_nspro_y_directions reads as a reversed sign.
  e(255, 4, 0, 0, 2, 0x12, 0, 100, 1, 0);
  e(255, 4, 0, 1, 2, 0x12, 1, 100, 0, 0);
  e(255, 4, 0, 2, 2, 0x12, 2, 100, 0, 0);
  e(255, 4, 0, 3, 2, 0x12, 3, 100, 1, 0);
  e(255, 4, 0, 4, 2, 0x12, 4, 100, 0, 0);
  e(255, 4, 0, 5, 2, 0x12, 5, 100, 0, 0);
  // Xbox 360 controller.
  e(1, 1, 0, 0, 3, 0x20, l.xbox_a, 100, 0, 0);
  e(1, 1, 1, 0, 3, 0x20, l.xbox_b, 100, 0, 0);
  e(1, 1, 2, 0, 3, 0x20, l.xbox_x, 100, 0, 0);
  e(1, 1, 3, 0, 3, 0x20, l.xbox_y, 100, 0, 0);
  e(1, 1, 5, 0, 3, 0x20, 0x0200, 100, 0, 0);
  e(1, 1, 4, 0, 3, 0x20, 0x0010, 100, 0, 0);
  e(1, 1, 7, 0, 3, 0x20, 0x0080, 100, 0, 0);
  e(1, 1, 6, 0, 3, 0x22, 1, 100, 0, 255);
  e(0, 1, 5, 0, 3, 0x20, 0x0100, 100, 0, 0);
  e(0, 1, 4, 0, 3, 0x20, 0x0020, 100, 0, 0);
  e(0, 1, 7, 0, 3, 0x20, 0x0040, 100, 0, 0);
  e(0, 1, 6, 0, 3, 0x22, 0, 100, 0, 255);
  e(0, 1, 1, 0, 3, 0x20, 0x0001, 100, 0, 0);
  e(0, 1, 0, 0, 3, 0x20, 0x0002, 100, 0, 0);
  e(0, 1, 3, 0, 3, 0x20, 0x0004, 100, 0, 0);
  e(0, 1, 2, 0, 3, 0x20, 0x0008, 100, 0, 0);
  e(0, 3, 0, 0, 3, 0x21, 0, 100, 0, dz);
  // Axis 1 sets flag bit 0 here and for the right stick below, unlike the Switch Pro rows for the
  // same sources.
  e(0, 3, 0, 1, 3, 0x21, 1, 100, 1, dz);
  e(1, 3, 0, 0, 3, 0x21, 2, 100, 0, dz);
  e(1, 3, 0, 1, 3, 0x21, 3, 100, 1, dz);
  // Needs all rows in place: 24 + 28 + 20 entries give a count of 72 and a length of 32 + 72 * 12
  // = 896 bytes.
  c.finalize();
  return c;
}

Jc2MappingV7Config Jc2MappingV7Config::default_template() { return build(Jc2MappingConfig::default_config()); }

void debug_write(std::string& out, const Jc2MappingV7Entry& e) {
  zv::core::DebugStruct(out, "Jc2MappingV7Entry")
      .field("source_side", e.source_side)
      .field("source_type", e.source_type)
      .field("source_id", e.source_id)
      .field("source_axis", e.source_axis)
      .field("target_device", e.target_device)
      .field("target_type", e.target_type)
      .field("target_id", e.target_id)
      .field("scale", e.scale)
      .field("flags", e.flags)
      .field("param", e.param)
      .finish();
}

void debug_write(std::string& out, const Jc2MappingV7Config& c) {
  zv::core::DebugStruct(out, "Jc2MappingV7Config")
      .field("magic", c.magic)
      .field("version", c.version)
      .field("flags", c.flags)
      .field("total_len", c.total_len)
      .field("entry_count", c.entry_count)
      .field("generation", c.generation)
      .field("left_button_enable_mask", c.left_button_enable_mask)
      .field("right_button_enable_mask", c.right_button_enable_mask)
      .field("left_stick_enabled", c.left_stick_enabled)
      .field("right_stick_enabled", c.right_stick_enabled)
      .field("left_imu_enabled", c.left_imu_enabled)
      .field("right_imu_enabled", c.right_imu_enabled)
      .field("imu_priority", c.imu_priority)
      .field("stick_deadzone_pct", c.stick_deadzone_pct)
      .field("crc16", c.crc16)
      .field("reserved", c.reserved)
      .field("entries", c.entries)
      .finish();
}

}  // namespace zv::protocol::jc2
