/*
 * Converts the fixed-layout mapping record between wire bytes, JSON and member values. One table,
 * fields, drives the byte reader and writer as well as the JSON conversions, so these agree on
 * names and order without repeating the member list. parse_payload checks length and checksum
 * before it reads, while compute_checksum works on the bytes that copy_wire_bytes makes from the
 * current members. debug_write is the exception and names each member by hand.
 */
#include "zv/protocol/jc2_mapping.hpp"

#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/core/debug.hpp>

namespace zv::protocol::jc2 {

namespace {

using C = Jc2MappingConfig;

// One member of the record in declaration (= wire = JSON) order; exactly one pointer set.
struct Field {
  std::string_view name;
  std::uint8_t C::*p8;
  std::uint16_t C::*p16;
};

// The member's own name becomes the string, so renaming a member also renames its JSON key.
#define ZV_U8(n) Field{#n, &C::n, nullptr}
#define ZV_U16(n) Field{#n, nullptr, &C::n}
// Order here fixes the wire offsets: moving a row, or switching one between ZV_U8 and ZV_U16,
// changes where other members are read and written. checksum has to stay last, since byte 44 is
// taken as the sum of the 44 before it.
const Field fields[] = {
    ZV_U8(version),           ZV_U16(xbox_a),           ZV_U16(xbox_b),
    ZV_U16(xbox_x),           ZV_U16(xbox_y),           ZV_U8(km_a_keycode),
    ZV_U8(km_b_keycode),      ZV_U8(km_x_keycode),      ZV_U8(km_y_keycode),
    ZV_U8(km_dpad_up),        ZV_U8(km_dpad_down),      ZV_U8(km_dpad_left),
    ZV_U8(km_dpad_right),     ZV_U8(km_zr_mouse_btn),   ZV_U8(km_zl_mouse_btn),
    ZV_U8(km_l_keycode),      ZV_U8(km_r_keycode),      ZV_U8(km_minus_keycode),
    ZV_U8(km_plus_keycode),   ZV_U8(km_lclick_keycode), ZV_U8(km_rclick_keycode),
    ZV_U8(gyro_r_sensitivity), ZV_U8(rstick_sensitivity), ZV_U8(gyro_r_enabled),
    ZV_U8(gyro_r_deadzone),   ZV_U8(km_lstick_mode),    ZV_U8(km_rstick_mode),
    ZV_U8(km_rstick_up),      ZV_U8(km_rstick_down),    ZV_U8(km_rstick_left),
    ZV_U8(km_rstick_right),   ZV_U8(gyro_l_enabled),    ZV_U8(gyro_l_sensitivity),
    ZV_U8(gyro_l_deadzone),   ZV_U8(lstick_sensitivity), ZV_U8(km_lstick_up),
    ZV_U8(km_lstick_down),    ZV_U8(km_lstick_left),    ZV_U8(km_lstick_right),
    ZV_U8(km_stick_deadzone), ZV_U8(checksum),
};
#undef ZV_U8
#undef ZV_U16
// Four two-byte and 37 one-byte members give 4 * 2 + 37 = 45 bytes on the wire.
static_assert(std::size(fields) == 41);

// Kept in wire form and read through the same field table as a received payload, so it must follow
// that table's order.
constexpr std::array<std::uint8_t, legacy_mapping_size> factory_default_wire{
    0x06, 0x00, 0x20, 0x00, 0x10, 0x00, 0x80, 0x00, 0x40, 0x2C, 0x08, 0x15, 0x14, 0x52, 0x51,
    0x50, 0x4F, 0x02, 0x01, 0xE0, 0xE1, 0x2B, 0x29, 0x09, 0x00, 0x05, 0x05, 0x00, 0xC8, 0x01,
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0xC8, 0x05, 0x1A, 0x16, 0x04, 0x07, 0x1E, 0xB6};

// Does no length or checksum check of its own; callers pass legacy_mapping_size bytes.
C read_wire(std::span<const std::uint8_t> bytes) {
  zv::core::ByteReader r(bytes);
  C c;
  for (const auto& f : fields) {
    if (f.p8) c.*f.p8 = r.u8();
    else c.*f.p16 = r.u16_le();
  }
  return c;
}

// Wraps modulo 256: 0xF0 + 0x20 is 0x110 and leaves 0x10.
std::uint8_t byte_sum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (auto b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

}  // namespace

Jc2MappingConfig Jc2MappingConfig::default_config() { return read_wire(factory_default_wire); }

// Writes the checksum member as it stands; after changing another member, assign
// compute_checksum() to checksum before using these bytes as a payload.
std::array<std::uint8_t, legacy_mapping_size> Jc2MappingConfig::copy_wire_bytes() const {
  zv::core::ByteWriter w(legacy_mapping_size);
  for (const auto& f : fields) {
    if (f.p8) w.u8(this->*f.p8);
    else w.u16_le(this->*f.p16);
  }
  std::array<std::uint8_t, legacy_mapping_size> out{};
  std::copy(w.view().begin(), w.view().end(), out.begin());
  return out;
}

// Sums the 44 bytes ahead of the checksum and returns the result without storing it.
std::uint8_t Jc2MappingConfig::compute_checksum() const {
  auto wire = copy_wire_bytes();
  return byte_sum(std::span(wire).first(44));
}

Jc2Result<Jc2MappingConfig> Jc2MappingConfig::parse_payload(std::span<const std::uint8_t> payload) {
  if (payload.size() < legacy_mapping_size)
    return std::unexpected(Jc2ProtocolError::payload_too_short(legacy_mapping_size, payload.size()));
  // The length test above must come first, because this reads index 44. Extra bytes after the
  // record are ignored.
  if (byte_sum(payload.first(44)) != payload[44])
    return std::unexpected(Jc2ProtocolError::plain(Jc2ProtocolError::Kind::ChecksumMismatch));
  return read_wire(payload.first(legacy_mapping_size));
}

record_json::ReadResult<Jc2MappingConfig> Jc2MappingConfig::from_json_value(const nlohmann::json& value) {
  // Built from fields on the first call and reused by later ones, since the list depends on
  // nothing in value.
  static const std::vector<record_json::Member<C>> members = [] {
    std::vector<record_json::Member<C>> m;
    for (const auto& f : fields) {
      if (f.p8) m.push_back({f.name, true, record_json::int_member(f.p8)});
      else m.push_back({f.name, true, record_json::int_member(f.p16)});
    }
    return m;
  }();
  return record_json::read_record<C>(value, "Jc2MappingConfig", members);
}

// Keys end up sorted by name here; write_json keeps declaration order.
nlohmann::json Jc2MappingConfig::to_json_value() const {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& f : fields) {
    if (f.p8) j[std::string(f.name)] = this->*f.p8;
    else j[std::string(f.name)] = this->*f.p16;
  }
  return j;
}

std::string Jc2MappingConfig::write_json(bool pretty) const {
  // ordered_json keeps insertion order, so the text lists version first and checksum last, as on
  // the wire.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& f : fields) {
    if (f.p8) j[std::string(f.name)] = this->*f.p8;
    else j[std::string(f.name)] = this->*f.p16;
  }
  return pretty ? j.dump(2) : j.dump();
}

// The static_assert on fields does not cover this list, so a new member has to be added here
// separately.
void debug_write(std::string& out, const Jc2MappingConfig& c) {
  zv::core::DebugStruct(out, "Jc2MappingConfig")
      .field("version", c.version)
      .field("xbox_a", c.xbox_a)
      .field("xbox_b", c.xbox_b)
      .field("xbox_x", c.xbox_x)
      .field("xbox_y", c.xbox_y)
      .field("km_a_keycode", c.km_a_keycode)
      .field("km_b_keycode", c.km_b_keycode)
      .field("km_x_keycode", c.km_x_keycode)
      .field("km_y_keycode", c.km_y_keycode)
      .field("km_dpad_up", c.km_dpad_up)
      .field("km_dpad_down", c.km_dpad_down)
      .field("km_dpad_left", c.km_dpad_left)
      .field("km_dpad_right", c.km_dpad_right)
      .field("km_zr_mouse_btn", c.km_zr_mouse_btn)
      .field("km_zl_mouse_btn", c.km_zl_mouse_btn)
      .field("km_l_keycode", c.km_l_keycode)
      .field("km_r_keycode", c.km_r_keycode)
      .field("km_minus_keycode", c.km_minus_keycode)
      .field("km_plus_keycode", c.km_plus_keycode)
      .field("km_lclick_keycode", c.km_lclick_keycode)
      .field("km_rclick_keycode", c.km_rclick_keycode)
      .field("gyro_r_sensitivity", c.gyro_r_sensitivity)
      .field("rstick_sensitivity", c.rstick_sensitivity)
      .field("gyro_r_enabled", c.gyro_r_enabled)
      .field("gyro_r_deadzone", c.gyro_r_deadzone)
      .field("km_lstick_mode", c.km_lstick_mode)
      .field("km_rstick_mode", c.km_rstick_mode)
      .field("km_rstick_up", c.km_rstick_up)
      .field("km_rstick_down", c.km_rstick_down)
      .field("km_rstick_left", c.km_rstick_left)
      .field("km_rstick_right", c.km_rstick_right)
      .field("gyro_l_enabled", c.gyro_l_enabled)
      .field("gyro_l_sensitivity", c.gyro_l_sensitivity)
      .field("gyro_l_deadzone", c.gyro_l_deadzone)
      .field("lstick_sensitivity", c.lstick_sensitivity)
      .field("km_lstick_up", c.km_lstick_up)
      .field("km_lstick_down", c.km_lstick_down)
      .field("km_lstick_left", c.km_lstick_left)
      .field("km_lstick_right", c.km_lstick_right)
      .field("km_stick_deadzone", c.km_stick_deadzone)
      .field("checksum", c.checksum)
      .finish();
}

}  // namespace zv::protocol::jc2
