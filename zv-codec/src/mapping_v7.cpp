/*
 * Encodes, checksums, validates and normalizes the mappingV7 JSON object. Two field tables drive
 * encode_mapping_v7_json(), which writes a 32-byte header and 12 bytes per entry; the checksum
 * runs over that image with its own field at zero. validate_mapping_v7_json() only reports, in the
 * order of its checks, whereas merge_mapping_v7_json() lays input over a default and ends in
 * normalize_mapping_v7_json(), which overwrites the derived members. The encoder refuses nothing:
 * an unusable value gives way to a fallback, so faulty mappings have a checksum too.
 */
#include <zv/codec/actionset.hpp>

#include <zv/core/crc.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

#include <zv/codec/json_text.hpp>

#include "checks.hpp"

namespace zv::codec::actionset {

namespace pj = zv::protocol::jc2;
using nlohmann::json;
using namespace detail;
using json_text::non_negative_integer;

namespace {

// One integer of the binary image: its JSON member, its size, and the value encoded when the
// member is missing or is not a non-negative integer. The order of rows in the tables is the byte
// order of the image, so moving or resizing a row changes the format and every checksum.
struct HeaderField {
  std::string_view member;
  unsigned width;  // bytes
  std::uint64_t fallback;
};

// Header layout after the 4 magic bytes; the reserved bytes follow.
constexpr HeaderField header_fields[] = {
    {"version", 1, 7},
    {"flags", 1, 0},
    {"totalLength", 2, 32},
    {"entryCount", 2, 0},
    {"generation", 2, 1},
    {"leftButtonEnableMask", 4, 2047},
    {"rightButtonEnableMask", 4, 1023},
    {"leftStickEnabled", 1, 1},
    {"rightStickEnabled", 1, 1},
    {"leftIMUEnabled", 1, 1},
    {"rightIMUEnabled", 1, 1},
    {"imuPriority", 1, 0},
    {"stickDeadzonePct", 1, 30},
    {"crc16", 2, 0},
};

// The widths add up to 12, the entry size that the length calculations below use. Likewise the
// header rows add up to 24, which with 4 magic and 4 reserved bytes makes 32.
constexpr HeaderField entry_fields[] = {
    {"sourceSide", 1, 0},   {"sourceType", 1, 0}, {"sourceID", 1, 0}, {"sourceAxis", 1, 0},
    {"targetDevice", 1, 0}, {"targetType", 1, 0}, {"targetID", 2, 0}, {"scale", 2, 0},
    {"flags", 1, 0},        {"param", 1, 0},
};

// Lowest byte first; bits beyond the width are dropped. 300 in two bytes gives 44, 1.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The member's value when it is there and a non-negative integer.
std::optional<std::uint64_t> non_negative_member(const json& object, std::string_view key) {
  const json* v = member(object, key);
  if (v == nullptr) return std::nullopt;
  return non_negative_integer(*v);
}

// A negative number, a float and a string count as missing here, so each of them yields the
// fallback.
std::uint64_t scalar_or(const json& object, std::string_view key, std::uint64_t fallback) {
  return non_negative_member(object, key).value_or(fallback);
}

// The scale takes any integer that fits the signed range by its bit pattern.
std::uint64_t scale_bits(const json& entry) {
  const json* v = member(entry, "scale");
  if (v == nullptr) return 0;
  // Negative scales need this path, as scalar_or() would turn them into the fallback. -100 becomes
  // 0xFF9C once cut to two bytes, written as 9C FF.
  if (auto n = json_text::integer_in_i64(*v)) return static_cast<std::uint64_t>(*n);
  return 0;
}

// Appends exactly four bytes whatever the input, which keeps the offsets of all later fields
// fixed.
void collect_mapping_bytes(std::vector<std::uint8_t>& out, const json& object,
                           std::string_view key, std::array<std::uint8_t, 4> fallback) {
  const json* v = member(object, key);
  if (v == nullptr || !v->is_array()) {
    out.insert(out.end(), fallback.begin(), fallback.end());
    return;
  }
  std::size_t written = 0;
  for (const auto& element : *v) {
    if (written == 4) break;
    // An unusable element is skipped and takes no place, so the following ones move up: [1, "x",
    // 2] gives 1, 2, 0, 0. Larger numbers keep their low byte.
    if (auto b = non_negative_integer(element)) {
      out.push_back(static_cast<std::uint8_t>(*b));
      ++written;
    }
  }
  for (; written < 4; ++written) out.push_back(0);
}

// The mask makes the tuple checks see the value as the encoder would cut it: 256 with mask 0xFF
// counts as 0.
std::uint64_t cut_or_zero(const json& entry, std::string_view key, std::uint64_t mask) {
  const json* v = member(entry, key);
  if (v == nullptr) return 0;
  return non_negative_integer(*v).value_or(0) & mask;
}

// The type decides which of the other fields are looked at; for types 3 and 4, for instance, the
// id is ignored.
bool valid_source(std::uint8_t side, std::uint8_t type, std::uint8_t id, std::uint8_t axis) {
  if (side != 0 && side != 1 && side != 255) return false;
  switch (type) {
    // The highest id depends on the side, and side 255 is not accepted for this type.
    case 1: return (side == 0 && id <= 10) || (side == 1 && id <= 11);
    case 2: return id <= 3;
    case 3: return axis <= 1;
    case 4: return axis <= 5;
    // Id 1 is valid only with side 255; the other ids up to 8 go with any of the three sides.
    case 5: return id <= 8 && axis == 0 && (id != 1 || side == 255);
    default: return false;
  }
}

bool valid_target(std::uint8_t device, std::uint8_t type, std::uint16_t id) {
  switch (device) {
    case 1:
      if (type == 1) return id <= 231;
      if (type == 2) return id <= 31;
      if (type == 3) return id <= 2;
      return false;
    case 2:
      // The id is read as two bytes: the high one may be 0 to 2, the low one must not be zero. 513
      // (0x0201) passes, 512 (0x0200) does not.
      if (type == 16) return (id >> 8) <= 2 && (id & 0xFF) != 0;
      if (type == 17) return id <= 3;
      if (type == 18) return id <= 5;
      return false;
    case 3:
      // Every 16-bit id is accepted for this type.
      if (type == 32) return true;
      if (type == 33) return id <= 3;
      if (type == 34) return id <= 1;
      return false;
    default:
      return false;
  }
}

// Sign and magnitude come separately, because the magnitude of the smallest int64 does not fit a
// signed 64-bit integer.
std::string signed_text(bool negative, std::uint64_t magnitude) {
  return (negative ? "-" : "") + std::to_string(magnitude);
}

}  // namespace

std::vector<std::uint8_t> encode_mapping_v7_json(const json& mapping) {
  static const json empty = json::object();
  // Anything but an object is encoded like an empty one, giving a header made of fallbacks. The
  // static object gives the reference something to refer to without copying the mapping.
  const json& m = mapping.is_object() ? mapping : empty;
  std::vector<std::uint8_t> out;
  const json* entries = member(m, "entries");
  std::size_t count = entries != nullptr && entries->is_array() ? entries->size() : 0;
  out.reserve(32 + 12 * count);
  collect_mapping_bytes(out, m, "magic", {74, 50, 77, 55});
  // entryCount and totalLength are written as the members state them, not as counted from the
  // entries array; normalize_mapping_v7_json() is what brings the two into line.
  for (const auto& f : header_fields) put_le(out, scalar_or(m, f.member, f.fallback), f.width);
  collect_mapping_bytes(out, m, "reserved", {0, 0, 0, 0});
  // Also guards the loop below against a missing entries array, for which the pointer is null.
  if (count == 0) return out;
  for (const auto& entry : *entries) {
    if (!entry.is_object()) {
      // A malformed entry still takes its 12 bytes, so the image length stays 32 + 12 * count.
      out.insert(out.end(), 12, 0);
      continue;
    }
    for (const auto& f : entry_fields) {
      std::uint64_t value = f.member == "scale" ? scale_bits(entry) : scalar_or(entry, f.member, 0);
      put_le(out, value, f.width);
    }
  }
  return out;
}

std::uint16_t mapping_v7_crc16(const json& mapping) {
  json copy = mapping.is_object() ? mapping : json::object();
  // The checksum field is part of the image, so it has to hold a fixed value while the sum is
  // computed; otherwise the result would depend on the stored checksum. The work is done on a
  // copy, leaving the caller's mapping untouched.
  copy["crc16"] = json(std::uint64_t{0});
  auto image = encode_mapping_v7_json(copy);
  return zv::core::crc::crc16_ccitt_false(image);
}

// Checks one combination: source type 2 with id 0 or 1, going to target device 2, type 17, id 1 or
// 3. Other tuples return at once, and so does an entry whose scale or flags cannot be read as an
// integer.
void check_nspro_directional_scale(const json& entry, std::string_view path,
                                   std::uint8_t source_type, std::uint8_t source_id,
                                   std::uint8_t target_device, std::uint8_t target_type,
                                   std::uint16_t target_id, Faults& faults) {
  if (source_type != 2 || source_id > 1) return;
  if (target_device != 2 || target_type != 17 || (target_id != 1 && target_id != 3)) return;
  const json* scale_value = member(entry, "scale");
  if (scale_value == nullptr) return;
  auto scale = json_text::integer_in_i64(*scale_value);
  if (!scale) return;
  const json* flags_value = member(entry, "flags");
  if (flags_value == nullptr) return;
  auto flags = non_negative_integer(*flags_value);
  if (!flags) return;

  bool negate = (*flags & 1) != 0;
  // Scale 0 stands for 100 here. With flags 1 it therefore becomes -100, which suits source id 1
  // and is a fault for source id 0.
  std::int64_t base = *scale == 0 ? 100 : *scale;
  bool base_negative = base < 0;
  // Negating in unsigned arithmetic avoids the signed overflow that the smallest int64 would
  // cause; no range has been enforced on the scale at this point.
  std::uint64_t magnitude = base_negative ? 0 - static_cast<std::uint64_t>(base)
                                          : static_cast<std::uint64_t>(base);
  // Two minus signs cancel out: scale -100 with flags 1 has the effective scale 100.
  bool negative = base_negative != negate;
  std::string effective = signed_text(negative, magnitude);

  std::string_view direction;
  std::string_view sign;
  if (source_id == 1) {
    if (negative) return;
    direction = "up (sourceID 1)";
    sign = "negative";
  } else {
    if (!negative) return;
    direction = "down (sourceID 0)";
    sign = "positive";
  }
  std::string_view axis = target_id == 1 ? "LY (targetID 1)" : "RY (targetID 3)";
  faults.push_back(std::string(path) + ": directional NSPro " + std::string(axis) + " " +
                   std::string(direction) + " requires " + std::string(sign) +
                   " effective scale, got " + effective +
                   " (effective scale uses scale 0 as 100, then negates when flags bit 0 is set)");
}

// Only appends faults and changes nothing in the mapping. It goes on after a fault, except when
// the mapping is no object or has no entries array, as the later checks need both.
void validate_mapping_v7_json(const json& mapping, std::string_view path, Faults& faults) {
  const std::string v(path);
  if (!mapping.is_object()) {
    faults.push_back(v + ": must be an object");
    return;
  }

  const json* magic = member(mapping, "magic");
  if (magic == nullptr || !magic->is_array()) {
    faults.push_back(v + ".magic: must be an array");
  } else {
    static constexpr std::uint64_t expected[] = {74, 50, 77, 55};
    bool ok = magic->size() == 4;
    // The size was tested first, so the index stays within the array; the loop ends at the first
    // wrong byte and gives a single fault for the whole magic.
    for (std::size_t i = 0; ok && i < 4; ++i) {
      auto b = non_negative_integer((*magic)[i]);
      ok = b && *b == expected[i];
    }
    if (!ok) faults.push_back(v + ".magic: must be [74,50,77,55] (R2O7)");
  }

  // Lets an absent member pass, since check_integer_member() would report it. A member that is
  // present but null is still checked and reported.
  auto optional_integer = [&](std::string_view key, std::int64_t min, std::int64_t max) {
    if (member(mapping, key) != nullptr) check_integer_member(mapping, v, key, min, max, faults);
  };
  check_integer_member(mapping, v, "version", 7, 7, faults);
  optional_integer("flags", 0, 255);
  check_integer_member(mapping, v, "totalLength", static_cast<std::int64_t>(pj::mapping_v7_header_size),
                       static_cast<std::int64_t>(pj::mapping_v7_max_len), faults);
  check_integer_member(mapping, v, "entryCount", 0, static_cast<std::int64_t>(pj::mapping_v7_max_entries), faults);
  optional_integer("generation", 0, 65535);
  optional_integer("leftButtonEnableMask", 0, 4294967295);
  optional_integer("rightButtonEnableMask", 0, 4294967295);
  for (auto key : {"leftStickEnabled", "rightStickEnabled", "leftIMUEnabled", "rightIMUEnabled"}) {
    check_integer_member(mapping, v, key, 0, 1, faults);
  }
  check_integer_member(mapping, v, "imuPriority", 0, 3, faults);
  check_integer_member(mapping, v, "stickDeadzonePct", 5, 90, faults);
  check_integer_member(mapping, v, "crc16", 0, 65535, faults);

  const json* reserved = member(mapping, "reserved");
  if (reserved == nullptr || !reserved->is_array()) {
    faults.push_back(v + ".reserved: must be an array");
  } else if (reserved->size() != 4) {
    faults.push_back(v + ".reserved: must have exactly 4 elements (got " +
                     std::to_string(reserved->size()) + ")");
  } else {
    for (std::size_t i = 0; i < 4; ++i) {
      auto b = non_negative_integer((*reserved)[i]);
      if (!b || *b > 255) faults.push_back(v + ".reserved[" + std::to_string(i) + "]: must be a byte");
    }
  }

  const json* entries = member(mapping, "entries");
  if (entries == nullptr || !entries->is_array()) {
    faults.push_back(v + ".entries: must be an array");
    return;
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const json& entry = (*entries)[i];
    std::string e = index_path(v, "entries", i);
    if (!entry.is_object()) {
      faults.push_back(e + ": must be an object");
      continue;
    }
    check_integer_member(entry, e, "sourceSide", 0, 255, faults);
    check_integer_member(entry, e, "sourceType", 1, 5, faults);
    check_integer_member(entry, e, "sourceID", 0, 255, faults);
    check_integer_member(entry, e, "sourceAxis", 0, 255, faults);
    check_integer_member(entry, e, "targetDevice", 1, 3, faults);
    check_integer_member(entry, e, "targetType", 1, 34, faults);
    check_integer_member(entry, e, "targetID", 0, 65535, faults);
    check_integer_member(entry, e, "scale", -32768, 32767, faults);
    check_integer_member(entry, e, "flags", 0, 255, faults);
    check_integer_member(entry, e, "param", 0, 255, faults);

    // The tuple checks need these four as non-negative integers. Without them the entry is left at
    // the member faults above, rather than being judged by zeros put in their place. sourceID,
    // sourceAxis and targetID are not required and count as 0 when unreadable.
    bool usable = true;
    for (auto key : {"sourceSide", "sourceType", "targetDevice", "targetType"}) {
      const json* m = member(entry, key);
      if (m == nullptr || !non_negative_integer(*m)) usable = false;
    }
    if (!usable) continue;
    auto side = static_cast<std::uint8_t>(cut_or_zero(entry, "sourceSide", 0xFF));
    auto type = static_cast<std::uint8_t>(cut_or_zero(entry, "sourceType", 0xFF));
    auto id = static_cast<std::uint8_t>(cut_or_zero(entry, "sourceID", 0xFF));
    auto axis = static_cast<std::uint8_t>(cut_or_zero(entry, "sourceAxis", 0xFF));
    auto device = static_cast<std::uint8_t>(cut_or_zero(entry, "targetDevice", 0xFF));
    auto target_type = static_cast<std::uint8_t>(cut_or_zero(entry, "targetType", 0xFF));
    auto target_id = static_cast<std::uint16_t>(cut_or_zero(entry, "targetID", 0xFFFF));
    if (!valid_source(side, type, id, axis)) faults.push_back(e + ": invalid JoyCon2 source tuple");
    if (!valid_target(device, target_type, target_id)) {
      faults.push_back(e + ": invalid JoyCon2 target tuple");
    }
    check_nspro_directional_scale(entry, e, type, id, device, target_type, target_id, faults);
  }

  const auto count = non_negative_member(mapping, "entryCount");
  const auto total = non_negative_member(mapping, "totalLength");
  // Compared only when both are readable integers. The expected length follows from the real
  // number of entries: three of them need 32 + 36 = 68.
  if (count && total) {
    std::uint64_t n = entries->size();
    if (*count != n) {
      faults.push_back(v + ".entryCount: must match entries length " + std::to_string(n) +
                       " (got " + std::to_string(*count) + ")");
    }
    std::uint64_t expected = 32 + 12 * n;
    if (*total != expected) {
      faults.push_back(v + ".totalLength: must be " + std::to_string(expected) + " for " +
                       std::to_string(n) + " entries (got " + std::to_string(*total) + ")");
    }
  }

  // The sum is computed over the mapping as it stands, so changing any encoded field without
  // restamping normally shows up here as well.
  const auto crc_value = non_negative_member(mapping, "crc16");
  if (crc_value) {
    std::uint16_t crc = mapping_v7_crc16(mapping);
    // Only the low 16 bits are compared; a value above 65535 has already been reported by the
    // range check on crc16.
    if (crc != static_cast<std::uint16_t>(*crc_value & 0xFFFF)) {
      faults.push_back(v + ".crc16: expected " + std::to_string(crc) +
                       " for encoded mapping (got " + std::to_string(*crc_value) + ")");
    }
  }
}

// ---- normalization ---------------------------------------------------------

namespace {

// The accepted spellings of one member, in order of preference. count tells how many of the three
// slots are filled, and the spans built from a row must stop there.
struct AliasRow {
  std::string_view canonical;
  std::array<std::string_view, 3> names;
  std::size_t count;
};

// Lists just the members that input may set. magic, version, entryCount, totalLength and crc16 are
// left out because normalization writes them itself, and entries is merged separately.
constexpr AliasRow header_aliases[] = {
    {"flags", {"flags"}, 1},
    {"generation", {"generation"}, 1},
    {"leftButtonEnableMask", {"leftButtonEnableMask", "left_button_enable_mask"}, 2},
    {"rightButtonEnableMask", {"rightButtonEnableMask", "right_button_enable_mask"}, 2},
    {"leftStickEnabled", {"leftStickEnabled", "left_stick_enabled"}, 2},
    {"rightStickEnabled", {"rightStickEnabled", "right_stick_enabled"}, 2},
    {"leftIMUEnabled", {"leftIMUEnabled", "left_imu_enabled"}, 2},
    {"rightIMUEnabled", {"rightIMUEnabled", "right_imu_enabled"}, 2},
    {"imuPriority", {"imuPriority", "imu_priority"}, 2},
    {"stickDeadzonePct", {"stickDeadzonePct", "stick_deadzone_pct"}, 2},
    {"reserved", {"reserved"}, 1},
};

constexpr AliasRow entry_aliases[] = {
    {"sourceSide", {"sourceSide", "source_side"}, 2},
    {"sourceType", {"sourceType", "source_type"}, 2},
    {"sourceID", {"sourceID", "sourceId", "source_id"}, 3},
    {"sourceAxis", {"sourceAxis", "source_axis"}, 2},
    {"targetDevice", {"targetDevice", "target_device"}, 2},
    {"targetType", {"targetType", "target_type"}, 2},
    {"targetID", {"targetID", "targetId", "target_id"}, 3},
    {"scale", {"scale"}, 1},
    {"flags", {"flags"}, 1},
    {"param", {"param"}, 1},
};

// Presence alone decides, not the type: when the input has both sourceID and source_id, sourceID
// is taken even if it is null.
const json* first_alias(const json& input, std::span<const std::string_view> names) {
  for (auto name : names) {
    if (const json* v = member(input, name)) return v;
  }
  return nullptr;
}

}  // namespace

// Copies the value as it is, without checking its type or range. When no spelling is present the
// target keeps what it had, which is how defaults survive a merge.
void copy_first_alias(json& target, const json& input, std::string_view canonical,
                      std::span<const std::string_view> names) {
  if (const json* v = first_alias(input, names)) set_member(target, canonical, *v);
}

// The result has exactly the ten members of the alias table, so unknown ones are dropped. An entry
// that is no object finds no aliases and becomes all zeros, keeping its place in the list.
json normalize_mapping_entry(const json& entry) {
  json out = json::object();
  for (const auto& row : entry_aliases) {
    std::int64_t value = 0;
    if (const json* v = first_alias(entry, std::span(row.names.data(), row.count))) {
      // A value that is not stored as an integer turns into 0, floats included. Negative ones are
      // kept, which scale needs, and ranges are not checked here.
      value = json_text::integer_as_signed(*v).value_or(0);
    }
    out[std::string(row.canonical)] = json_text::make_int(value);
  }
  return out;
}

// Brings the derived members in line with the entries; call it again after any later change, or
// entryCount, totalLength and crc16 may no longer fit. The entries themselves are left alone, but
// anything that is not an object is replaced by an empty one.
void normalize_mapping_v7_json(json& mapping) {
  if (!mapping.is_object()) mapping = json::object();
  const json* entries = member(mapping, "entries");
  std::uint64_t n = entries != nullptr && entries->is_array() ? entries->size() : 0;
  mapping["magic"] = json::array({json(std::uint64_t{74}), json(std::uint64_t{50}),
                                  json(std::uint64_t{77}), json(std::uint64_t{55})});
  mapping["version"] = json(std::uint64_t{7});
  mapping["entryCount"] = json(n);
  // Two entries give 56.
  mapping["totalLength"] = json(12 * n + 32);
  const json* reserved = member(mapping, "reserved");
  // Only the number of elements counts: four are kept whatever they hold, anything else becomes
  // four zeros.
  if (reserved == nullptr || !reserved->is_array() || reserved->size() != 4) {
    mapping["reserved"] = json::array({json(std::uint64_t{0}), json(std::uint64_t{0}),
                                       json(std::uint64_t{0}), json(std::uint64_t{0})});
  }
  // The checksum has to come last, because it covers all the members set above. Zeroing the field
  // first gives the same sum as mapping_v7_crc16(), without copying the mapping.
  mapping["crc16"] = json(std::uint64_t{0});
  mapping["crc16"] = json(std::uint64_t{zv::core::crc::crc16_ccitt_false(encode_mapping_v7_json(mapping))});
}

// Starts from a copy of the default and overrides the members found in the input. Input that is no
// object changes nothing, yet the result is still normalized and stamped.
json merge_mapping_v7_json(const json& default_mapping, const json& input_mapping) {
  json v = default_mapping;
  if (input_mapping.is_object()) {
    for (const auto& row : header_aliases) {
      copy_first_alias(v, input_mapping, row.canonical, std::span(row.names.data(), row.count));
    }
    const json* entries = member(input_mapping, "entries");
    // The input's entries replace the default ones as a whole instead of being matched one by one.
    // An empty array therefore clears them, while a missing or non-array member keeps the
    // defaults.
    if (entries != nullptr && entries->is_array()) {
      json rebuilt = json::array();
      for (const auto& e : *entries) rebuilt.push_back(normalize_mapping_entry(e));
      set_member(v, "entries", std::move(rebuilt));
    }
  }
  normalize_mapping_v7_json(v);
  return v;
}

}  // namespace zv::codec::actionset
