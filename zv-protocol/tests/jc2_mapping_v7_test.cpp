/*
 * Pins down the v7 mapping table, a 32-byte header followed by 12-byte entries and guarded by a
 * CRC. Many tests take the default template, or its header with an empty table, change one thing
 * and look at what decode answers. Since to_bytes writes the header fields as they stand, finalize
 * has to run after a change to refresh length, count and CRC, unless a stale header is the point.
 * Other tests cover conversion from the older config, the option bytes in the header, the 16-byte
 * info record, and JSON, which is read without decode's cross-checks.
 */
#include "zv/protocol/jc2_mapping_v7.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>

#include "test_util.hpp"
#include "zv/protocol/jc2_mapping.hpp"

namespace zv::protocol::jc2 {
namespace jc2_mapping_v7_test {

using test::hex;
using Kind = Jc2ProtocolError::Kind;

// Keeps the template's header settings but drops its 72 entries, so that a test can supply its
// own. Without finalize the header would still claim 72 entries and 896 bytes.
Jc2MappingV7Config empty_default_header() {
  Jc2MappingV7Config c = Jc2MappingV7Config::default_template();
  c.entries.clear();
  c.finalize();
  return c;
}

TEST(MappingV7, CrcCheckValue) {
  const std::string s = "123456789";
  // 0x29B1 is the well-known check value for these nine digits of the CCITT CRC-16 that starts at
  // 0xFFFF. With no input the start value comes back unchanged.
  EXPECT_EQ(crc16_ccitt(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())), 0x29B1);
  EXPECT_EQ(crc16_ccitt({}), 0xFFFF);
}

TEST(MappingV7, EmptyTableHeaderVector) {
  auto c = empty_default_header();
  EXPECT_EQ(c.total_len, 32);
  EXPECT_EQ(c.entry_count, 0);
  EXPECT_EQ(c.crc16, 0x4E27);
  // Multi-byte fields are little-endian: total length 32 is 20 00 at offset 6, and CRC 0x4E27 is
  // 27 4E at offset 26. The last four bytes are the reserved array, which holds the option
  // settings.
  EXPECT_EQ(c.to_bytes(), hex("4A 32 4D 37 07 00 20 00 00 00 01 00 FF 07 00 00 FF 0F 00 00 01 01 01 01 00 1E 27 4E 07 07 04 03"));
  auto d = Jc2MappingV7Config::decode(c.to_bytes());
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, c);
  auto g = c;
  // The CRC covers generation and flags, so changing either one alone must give a different value.
  g.generation = 2;
  g.finalize();
  EXPECT_NE(g.crc16, c.crc16);
  auto f = c;
  f.flags = 1;
  f.finalize();
  EXPECT_NE(f.crc16, c.crc16);
}

TEST(MappingV7, DefaultTemplateVectors) {
  auto c = Jc2MappingV7Config::default_template();
  EXPECT_EQ(c.entries.size(), 72u);
  // 32 header bytes plus 72 entries of 12 bytes make 896, or 0x0380, seen as 80 03 in the header
  // bytes below.
  EXPECT_EQ(c.total_len, 896);
  EXPECT_EQ(c.entry_count, 72);
  EXPECT_EQ(c.generation, 1);
  EXPECT_EQ(c.stick_deadzone_pct, 30);
  EXPECT_EQ(c.reserved, (std::array<std::uint8_t, 4>{7, 7, 4, 3}));
  EXPECT_EQ(c.crc16, 0x54D6);
  auto blob = c.to_bytes();
  ASSERT_EQ(blob.size(), 896u);
  EXPECT_EQ(std::vector<std::uint8_t>(blob.begin(), blob.begin() + 32),
            hex("4A 32 4D 37 07 00 80 03 48 00 01 00 FF 07 00 00 FF 0F 00 00 01 01 01 01 00 1E D6 54 07 07 04 03"));
  // The first entry in field order: side 1, source type 1, id 0, axis 0, target device 1, target
  // type 1, target id 0x002C = 44, scale 0x0064 = 100, flags 0, param 0.
  EXPECT_EQ(std::vector<std::uint8_t>(blob.begin() + 32, blob.begin() + 44), hex("01 01 00 00 01 01 2C 00 64 00 00 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(blob.end() - 12, blob.end()), hex("01 03 00 01 03 21 03 00 64 00 01 1E"));
  EXPECT_EQ(Jc2MappingV7Config::decode(blob), c);
  EXPECT_TRUE(check_nspro_y_directions(c));
}

TEST(MappingV7, BuildFromLegacy) {
  auto legacy = Jc2MappingConfig::default_config();
  // Each pair is a legacy deadzone and the value build makes of it. Results are held to 5..90, so
  // 3 rises to 5, 200 drops to 90 and 30 passes through.
  const std::pair<std::uint8_t, std::uint8_t> deadzones[] = {{3, 5}, {200, 90}, {30, 30}};
  for (auto [in, out] : deadzones) {
    legacy.km_stick_deadzone = in;
    auto c = Jc2MappingV7Config::build(legacy);
    EXPECT_EQ(c.stick_deadzone_pct, out);
    int deadzone_entries = 0;
    // The deadzone lives in more than the header: these twelve entries carry it as their param,
    // and they must hold the limited value, not the raw legacy one.
    for (auto idx : {16, 17, 18, 19, 42, 43, 44, 45, 68, 69, 70, 71}) {
      EXPECT_EQ(c.entries[static_cast<std::size_t>(idx)].param, out);
      ++deadzone_entries;
    }
    EXPECT_EQ(deadzone_entries, 12);
  }
  // An all-zero legacy config still yields the full 72 entries. Entries without a target stay in
  // place with target id 0 instead of being dropped, so entry positions do not shift.
  Jc2MappingConfig zero;
  auto z = Jc2MappingV7Config::build(zero);
  EXPECT_EQ(z.entries.size(), 72u);
  EXPECT_EQ(z.entries[7].target_id, 0);
  EXPECT_EQ(z.entries[52].target_id, 0);

  auto base = Jc2MappingV7Config::build(Jc2MappingConfig::default_config());
  auto changed_legacy = Jc2MappingConfig::default_config();
  // This key code feeds entry 1 and no other, so the remaining 71 entries must compare equal. The
  // CRC differs without a call to finalize here, because build returns a finished header.
  changed_legacy.km_b_keycode = 9;
  auto changed = Jc2MappingV7Config::build(changed_legacy);
  EXPECT_NE(changed.crc16, base.crc16);
  for (std::size_t i = 0; i < 72; ++i) {
    if (i == 1) {
      EXPECT_EQ(changed.entries[i].target_id, 9);
      continue;
    }
    EXPECT_EQ(changed.entries[i], base.entries[i]);
  }
}

// Places the given entries behind an otherwise valid header. With finalize, length, count and CRC
// all match, so a refusal by decode can only concern the entries themselves.
std::vector<std::uint8_t> blob_with(std::vector<Jc2MappingV7Entry> entries, bool finalize = true) {
  auto c = empty_default_header();
  c.entries = std::move(entries);
  if (finalize) c.finalize();
  return c.to_bytes();
}

TEST(MappingV7, DecodeRefusalsInOrder) {
  auto good = Jc2MappingV7Config::default_template().to_bytes();
  // Every cut of a valid blob is refused.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto r = Jc2MappingV7Config::decode(std::span(good).first(n));
    ASSERT_FALSE(r) << n;
    // Below 32 bytes there is no complete header, so the error gives the header size as the
    // minimum. From 32 bytes on the length 896 is known, and the error compares it with the bytes
    // present.
    if (n < 32) EXPECT_EQ(r.error(), Jc2ProtocolError::payload_too_short(32, n));
    else EXPECT_EQ(r.error(), Jc2ProtocolError::length_mismatch(896, n));
  }
  auto extra = good;
  extra.push_back(0);
  EXPECT_EQ(Jc2MappingV7Config::decode(extra).error(), Jc2ProtocolError::length_mismatch(896, 897));

  auto too_many = good;
  // Offset 8 is the low byte of the entry count, and 97 is one above the limit of 96. The limit
  // has to be reported ahead of the length, which would not fit 97 entries either.
  too_many[8] = 97;
  EXPECT_EQ(Jc2MappingV7Config::decode(too_many).error(), Jc2ProtocolError::with_value(Kind::TooManyMappingEntries, 97));
  auto magic = good;
  magic[0] = 'R';
  EXPECT_EQ(Jc2MappingV7Config::decode(magic).error().message(), "JC2 mapping v7 bad magic");
  auto version = good;
  version[4] = 6;
  EXPECT_EQ(Jc2MappingV7Config::decode(version).error().message(), "JC2 mapping v7 unsupported version 0x06");
  auto total = good;
  // This turns the stored length from 0x0380 into 0x0381 = 897, while 72 entries still take 896
  // bytes.
  total[6] = 0x81;
  EXPECT_EQ(Jc2MappingV7Config::decode(total).error(), Jc2ProtocolError::length_mismatch(896, 0x381));

  // Priority is looked at before entries and the CRC; a bad entry before the CRC.
  auto prio = good;
  // Three faults are planted together and then mended one at a time, so each error reveals the
  // next check in line. Offset 24 is the IMU priority, 32 the first entry's side and 26 the low
  // CRC byte.
  prio[24] = 4;
  prio[32] = 2;     // side 2: invalid entry 0
  prio[26] ^= 0xFF; // stale CRC
  EXPECT_EQ(Jc2MappingV7Config::decode(prio).error().message(), "JC2 mapping v7 invalid IMU priority 0x04");
  prio[24] = 0;
  EXPECT_EQ(Jc2MappingV7Config::decode(prio).error(), Jc2ProtocolError::with_value(Kind::InvalidMappingEntry, 0));
  prio[32] = 1;
  EXPECT_EQ(Jc2MappingV7Config::decode(prio).error().message(), "JC2 mapping v7 CRC mismatch");

  auto haptic = empty_default_header();
  // Among the four option bytes decode limits just the last: 4 is refused there, but 3 passes with
  // the other three still at 255. finalize keeps the CRC right, so it cannot be the cause.
  haptic.reserved = {255, 255, 255, 4};
  haptic.finalize();
  EXPECT_EQ(Jc2MappingV7Config::decode(haptic.to_bytes()).error().message(),
            "JC2 mapping v7 invalid info: punch haptic mode out of range");
  haptic.reserved[3] = 3;
  haptic.finalize();
  EXPECT_TRUE(Jc2MappingV7Config::decode(haptic.to_bytes()));
}

TEST(MappingV7, EntryValidity) {
  struct Case {
    const char* why;
    Jc2MappingV7Entry e;
    bool valid;
  };
  // Values follow the entry's field order: source side, type, id and axis, then target device,
  // type and id, then scale, flags and param. Side 255 means both sides, which a button (type 1)
  // may not use and a punch combo (type 5) must. Button ids run 0..10 on the left and 0..11 on the
  // right, in line with the default enable masks 0x7FF and 0xFFF.
  const Case cases[] = {
      {"button on both sides", {255, 1, 0, 0, 1, 1, 4, 100, 0, 0}, false},
      {"left button 11", {0, 1, 11, 0, 1, 1, 4, 100, 0, 0}, false},
      {"right button 12", {1, 1, 12, 0, 1, 1, 4, 100, 0, 0}, false},
      {"right button 11", {1, 1, 11, 0, 1, 1, 4, 100, 0, 0}, true},
      {"side 2", {2, 2, 0, 0, 1, 1, 4, 100, 0, 0}, false},
      {"source type 0", {0, 0, 0, 0, 1, 1, 4, 100, 0, 0}, false},
      {"source type 6", {0, 6, 0, 0, 1, 1, 4, 100, 0, 0}, false},
      {"xbox trigger 2", {0, 1, 0, 0, 3, 0x22, 2, 100, 0, 0}, false},
      {"xbox mask ffff", {0, 1, 0, 0, 3, 0x20, 0xFFFF, 100, 0, 0}, true},
      {"nspro low byte zero", {0, 1, 0, 0, 2, 0x10, 0x0100, 100, 0, 0}, false},
      {"nspro 0x301", {0, 1, 0, 0, 2, 0x10, 0x0301, 100, 0, 0}, false},
      {"nspro 0x2ff", {0, 1, 0, 0, 2, 0x10, 0x02FF, 100, 0, 0}, true},
      {"punch combo one side", {0, 5, 1, 0, 1, 1, 4, 100, 0, 0}, false},
      {"punch combo both", {255, 5, 1, 0, 1, 1, 4, 100, 0, 0}, true},
      {"stick up to mouse y left", {0, 2, 1, 0, 1, 3, 1, 8, 0, 15}, true},
      {"stick up both to wheel", {255, 2, 1, 0, 1, 3, 2, 8, 0, 15}, true},
      {"stick up both to mouse y", {255, 2, 1, 0, 1, 3, 1, 8, 0, 15}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A valid entry goes first, so the one under test sits at index 1 and the error has to name
    // that index instead of a constant 0.
    auto r = Jc2MappingV7Config::decode(blob_with({{1, 1, 0, 0, 1, 1, 4, 100, 0, 0}, c.e}));
    if (c.valid) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), Jc2ProtocolError::with_value(Kind::InvalidMappingEntry, 1));
    }
  }
}

TEST(MappingV7, StaleHeaderIsWrittenAndRefused) {
  auto c = Jc2MappingV7Config::default_template();
  // The 71 remaining entries are written out as 884 bytes, but the header still says 72 entries
  // and 896 bytes. decode refuses that until finalize brings the header into line.
  c.entries.pop_back();
  auto blob = c.to_bytes();
  EXPECT_EQ(blob.size(), 32u + 12u * 71u);
  EXPECT_FALSE(Jc2MappingV7Config::decode(blob));
  c.finalize();
  EXPECT_EQ(Jc2MappingV7Config::decode(c.to_bytes()), c);
}

TEST(MappingV7, NsproYDirections) {
  // Builds a single stick entry (source type 2) where dir 1 is up and 0 is down. The check looks
  // at entries alone, so the config needs no finalize.
  auto check = [](std::uint8_t dir, std::int16_t scale, std::uint8_t flags, std::uint16_t target = 1) {
    Jc2MappingV7Config c;
    c.entries.push_back({0, 2, dir, 0, 2, 0x11, target, scale, flags, 0});
    return check_nspro_y_directions(c);
  };
  // What counts is the sign after the invert flag is applied: up needs a negative result. So -100
  // passes as it is, 100 passes with flag 1, and 0 is refused because it has no direction. Target
  // ids 0 and 2 are not held to this rule.
  EXPECT_EQ(check(1, 0, 0).error(), Jc2ProtocolError::with_value(Kind::NonCanonicalNsproYDirection, 0));
  EXPECT_TRUE(check(1, -100, 0));
  EXPECT_TRUE(check(1, 100, 1));
  EXPECT_FALSE(check(0, -50, 0));
  EXPECT_TRUE(check(1, 100, 0, 0));
  EXPECT_TRUE(check(1, 100, 0, 2));
}

TEST(MappingV7, OptionSetters) {
  auto c = empty_default_header();
  ASSERT_TRUE(set_imu_stab_sensitivity(c, 10));
  // Levels are stored plus one, so 10 becomes 11 here and combo level 5 becomes 6 below. That
  // leaves a stored 0 free to mean that nothing was set.
  EXPECT_EQ(c.reserved[0], 11);
  auto e = set_imu_stab_sensitivity(c, 11);
  EXPECT_EQ(e.error().message(), "JC2 mapping v7 invalid named mapping: IMU stab sensitivity must be in the range 0..10");
  // A refused value must leave the earlier setting untouched.
  EXPECT_EQ(c.reserved[0], 11);
  EXPECT_EQ(set_imu_mouse_sensitivity(c, 11).error().text, "IMU mouse sensitivity must be in the range 0..10");
  EXPECT_EQ(set_punch_combo_window_level(c, 0).error().text, "IMU punch combo window level must be in the range 1..5");
  ASSERT_TRUE(set_punch_combo_window_level(c, 5));
  EXPECT_EQ(c.reserved[2], 6);
  // Words match in either case, as LONG shows. The stored number is no substitute for the word, so
  // "3" is refused further down.
  for (auto [word, stored] : {std::pair{"off", 1}, {"short", 2}, {"LONG", 3}}) {
    ASSERT_TRUE(set_punch_haptic_mode(c, word));
    EXPECT_EQ(c.reserved[3], stored);
  }
  EXPECT_EQ(set_punch_haptic_mode(c, "3").error().text, "unknown punch haptic mode '3' (use off, short, or long)");
  EXPECT_EQ(c.reserved[3], 3);
}

TEST(MappingV7, InfoReply) {
  auto info = hex("4A 32 4D 37 07 00 80 03 48 00 01 00 00 00 60 60");
  auto r = parse_mapping_v7_info(info);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total_len, 896);
  EXPECT_EQ(r->max_chunk, 96);
  struct Case {
    const char* why;
    std::size_t at;
    std::uint8_t value;
    std::string error;
  };
  // Each case alters one byte of a valid reply. max_chunk must lie in 1..96, while max_entries has
  // just the upper limit, so 0 is fine there. The length is worked out from the entry count, 32 +
  // 72 * 12 = 896, so a declared 897 is refused although no table is at hand.
  const Case cases[] = {
      {"max_chunk 0", 14, 0, "JC2 mapping v7 invalid info: max_chunk out of range"},
      {"max_chunk 97", 14, 97, "JC2 mapping v7 invalid info: max_chunk out of range"},
      {"max_chunk 1", 14, 1, ""},
      {"max_entries 97", 15, 97, "JC2 mapping v7 invalid info: max_entries exceeds client limit"},
      {"max_entries 0", 15, 0, ""},
      {"entry count 97", 8, 97, "JC2 mapping v7 too many entries: 97"},
      {"total_len off", 6, 0x81, "JC2 payload length mismatch: expected 896, got 897"},
      {"version", 4, 8, "JC2 mapping v7 unsupported version 0x08"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto b = info;
    b[c.at] = c.value;
    auto x = parse_mapping_v7_info(b);
    if (c.error.empty()) EXPECT_TRUE(x);
    else EXPECT_EQ(x.error().message(), c.error);
  }
  auto both = info;
  // With both limits broken, max_entries is reported first even though its byte comes after
  // max_chunk.
  both[15] = 97;
  both[14] = 0;
  EXPECT_EQ(parse_mapping_v7_info(both).error().text, "max_entries exceeds client limit");
  EXPECT_EQ(parse_mapping_v7_info(std::span(info).first(15)).error(), Jc2ProtocolError::payload_too_short(16, 15));
}

TEST(MappingV7, InfoRecordBothWays) {
  // The reserved pair 34 12 reads as 0x1234 = 4660 and has to survive the trip back to bytes.
  // Unequal max_chunk (0x30 = 48) and max_entries (0x60 = 96) would expose swapped fields.
  const auto info = hex("4A 32 4D 37 07 01 80 03 48 00 05 00 34 12 30 60");
  auto r = Jc2MappingV7Info::parse(info);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Jc2MappingV7Info{.magic = mapping_v7_magic,
                                  .version = 7,
                                  .flags = 1,
                                  .total_len = 896,
                                  .entry_count = 72,
                                  .generation = 5,
                                  .reserved16 = 0x1234,
                                  .max_chunk = 48,
                                  .max_entries = 96}));
  EXPECT_EQ(r->to_bytes(), info);
  // The JSON value sorts its keys, while the debug text further down keeps the record's field
  // order.
  EXPECT_EQ(r->to_json_value().dump(),
            R"({"entry_count":72,"flags":1,"generation":5,"magic":[74,50,77,55],"max_chunk":48,"max_entries":96,)"
            R"("reserved16":4660,"total_len":896,"version":7})");
  EXPECT_EQ(zv::core::to_debug(*r),
            "Jc2MappingV7Info { magic: [74, 50, 77, 55], version: 7, flags: 1, total_len: 896, entry_count: 72, "
            "generation: 5, reserved16: 4660, max_chunk: 48, max_entries: 96 }");
  for (std::size_t cut = 0; cut < info.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Jc2MappingV7Info::parse(std::span(info).first(cut)).error(),
              Jc2ProtocolError::payload_too_short(16, cut));
  }
  auto longer = info;
  longer.push_back(0xEE);
  EXPECT_EQ(Jc2MappingV7Info::parse(longer), r) << "bytes past the record are ignored";
}

TEST(MappingV7, ImuOptionsAsTheAdapterAppliesThem) {
  struct Case {
    const char* why;
    std::array<std::uint8_t, 4> bytes;
    unsigned stab, mouse, combo;
    std::string_view haptic;
  };
  // Reading undoes the plus one, so a stored 5 is level 4. A zero selects the default, and a byte
  // past the range gives the highest setting: 12 reads as 10. A combo byte of 1 would be level 0,
  // below the lowest level of 1, yet it also reads as the highest, 5.
  const Case cases[] = {
      {"nothing set: the defaults", {0, 0, 0, 0}, 6, 6, 3, "long"},
      {"the lowest settings", {1, 1, 2, 1}, 0, 0, 1, "off"},
      {"the highest settings", {11, 11, 6, 3}, 10, 10, 5, "long"},
      {"short haptic, middle levels", {5, 8, 4, 2}, 4, 7, 3, "short"},
      {"bytes past each range", {12, 255, 7, 4}, 10, 10, 5, "long"},
      {"a combo byte of 1 is out of range too", {0, 0, 1, 0}, 6, 6, 5, "long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Jc2MappingV7Config t;
    t.reserved = c.bytes;
    EXPECT_EQ(t.imu_stab_sensitivity(), c.stab);
    EXPECT_EQ(t.imu_mouse_sensitivity(), c.mouse);
    EXPECT_EQ(t.punch_combo_window_level(), c.combo);
    EXPECT_EQ(t.punch_haptic(), c.haptic);
  }
  Jc2MappingV7Config set;
  ASSERT_TRUE(set_imu_stab_sensitivity(set, 9));
  ASSERT_TRUE(set_punch_combo_window_level(set, 2));
  ASSERT_TRUE(set_punch_haptic_mode(set, "off"));
  EXPECT_EQ(set.imu_stab_sensitivity(), 9) << "a setting reads back as set";
  EXPECT_EQ(set.punch_combo_window_level(), 2);
  EXPECT_EQ(set.punch_haptic(), "off");
}

TEST(MappingV7Json, PrettyTextAndValueOrders) {
  auto c = Jc2MappingV7Config::default_template();
  auto text = c.to_pretty_json();
  // Pretty text follows the field order with magic first; the JSON value checked below is sorted,
  // from crc16 to version.
  EXPECT_TRUE(text.starts_with("{\n  \"magic\": [\n    74,\n    50,\n    77,\n    55\n  ],\n  \"version\": 7,"));
  EXPECT_FALSE(text.ends_with("\n"));
  auto back = Jc2MappingV7Config::deserialize_json(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, c);
  auto v = c.to_json_value();
  EXPECT_EQ(v.begin().key(), "crc16");
  EXPECT_EQ((--v.end()).key(), "version");
  EXPECT_EQ(v["entries"].size(), 72u);
  EXPECT_EQ(v["entries"][0].begin().key(), "flags");
  auto empty = empty_default_header().to_pretty_json();
  EXPECT_NE(empty.find("\"entries\": []"), std::string::npos);
}

TEST(MappingV7Json, ReaderRules) {
  const std::string entry = R"({"source_side":1,"source_type":1,"source_id":0,"source_axis":0,"target_device":1,)"
                            R"("target_type":1,"target_id":44,"scale":100,"flags":0,"param":0})";
  // extra_front lands ahead of the fixed members, which leave out magic. A second version
  // therefore becomes a duplicate, while a bad left_stick_enabled is reported for its value before
  // its later twin is reached.
  auto doc = [&](std::string extra_front, std::string entries = "") {
    return "{" + extra_front +
           R"("version":7,"flags":0,"total_len":32,"entry_count":0,"generation":1,"left_button_enable_mask":2047,)"
           R"("right_button_enable_mask":4095,"left_stick_enabled":1,"right_stick_enabled":1,"left_imu_enabled":1,)"
           R"("right_imu_enabled":1,"imu_priority":0,"stick_deadzone_pct":30,"crc16":1,"reserved":[7,7,4,3],)"
           R"("entries":[)" + entries + "]}";
  };
  const std::string magic = R"("magic":[74,50,77,55],)";
  struct Case {
    const char* why;
    std::string text;
    std::string error_start;  // empty: reads
  };
  // Types, ranges and array lengths are checked, but not meaning: magic [1,2,3,4] reads. An entry
  // may be an object or an array of exactly ten numbers.
  const Case cases[] = {
      {"well formed", doc(magic, entry), ""},
      {"missing magic and entries reports magic", "{\"version\":7}", "missing field `magic`"},
      {"duplicate version", doc(magic + "\"version\":7,"), "duplicate field `version`"},
      {"bool for u8", doc(magic + "\"left_stick_enabled\":true,"), "invalid type: boolean `true`, expected u8"},
      {"magic as string", doc("\"magic\":\"R2O7\","), "invalid type: string \"R2O7\", expected an array of length 4"},
      {"magic three numbers", doc("\"magic\":[1,2,3],"), "invalid length 3, expected an array of length 4"},
      {"magic other bytes reads", doc("\"magic\":[1,2,3,4],"), ""},
      {"extra object member skipped", doc(magic + "\"x\":{\"a\":[1,{}]},"), ""},
      {"scale too big", doc(magic, std::string(entry).replace(entry.find("100"), 3, "32768")),
       "invalid value: integer `32768`, expected i16"},
      {"an integer beyond 64 bits is out of range, not a float",
       doc(magic + "\"left_stick_enabled\":99999999999999999999999,"),
       "invalid value: integer `99999999999999999999999`, expected u8"},
      {"so is a negative one", doc(magic, std::string(entry).replace(entry.find("100"), 3, "-99999999999999999999999")),
       "invalid value: integer `-99999999999999999999999`, expected i16"},
      {"entry as array", doc(magic, "[1,1,0,0,1,1,44,-32768,0,0]"), ""},
      {"entry array of 9", doc(magic, "[1,1,0,0,1,1,44,100,0]"),
       "invalid length 9, expected struct Jc2MappingV7Entry with 10 elements"},
      {"not an object", "7", "invalid type: integer `7`, expected struct Jc2MappingV7Config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = Jc2MappingV7Config::deserialize_json(c.text);
    if (c.error_start.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      // Only the start is compared, because the reader appends the position in the text; the next
      // check makes sure that it is there.
      EXPECT_TRUE(r.error().message.starts_with(c.error_start)) << r.error().message;
      EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
    }
  }
  // Stale counts and CRC read and write unchanged; more than 96 entries read.
  std::string many;
  for (int i = 0; i < 100; ++i) many += (i ? "," : "") + entry;
  // The header in this text claims 0 entries, 32 bytes and CRC 1, and all of that is kept. A
  // config read from JSON thus needs finalize before decode can accept its bytes, and 100 entries
  // would still exceed the limit of 96.
  auto r = Jc2MappingV7Config::deserialize_json(doc(magic, many));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entries.size(), 100u);
  EXPECT_EQ(r->crc16, 1);
  EXPECT_EQ(Jc2MappingV7Config::deserialize_json(r->to_pretty_json()), *r);
}

}  // namespace jc2_mapping_v7_test
}  // namespace zv::protocol::jc2
