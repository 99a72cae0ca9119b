#include "zv/protocol/ondrel_macro.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zv::protocol::ondrel_macro {
namespace ondrel_macro_test {

using Kind = OndrelMacroError::Kind;
using nlohmann::json;

OndrelMacroV1Config sample() {
  auto c = OndrelMacroV1Config::new_empty();
  OndrelMacroTriggerV1 t;
  t.target_device = OndrelMacroTarget::nspro;
  t.trigger_type = OndrelMacroTriggerType::jc2_button;
  t.trigger_id = 0x0100;
  t.activator = OndrelMacroActivator::hold;
  t.frame_count = 2;
  t.reserved = 5;
  c.triggers.push_back(t);
  c.frames.push_back(build_nspro_stick_frame(true, 3, 100, 40));
  OndrelMacroFrameV1 x;
  x.target_device = OndrelMacroTarget::xbox360;
  x.duration_ms = 20;
  x.xbox_buttons = 0x2000;
  x.xbox_left_x = -5;
  c.frames.push_back(x);
  c.capability_bits = capability_base | c.compute_capability_bits();
  c.finalize();
  return c;
}

TEST(MacroBlob, EmptyConfiguration) {
  auto c = OndrelMacroV1Config::new_empty();
  auto blob = c.to_bytes();
  ASSERT_EQ(blob.size(), 416u);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "OMAC");
  EXPECT_EQ(blob[6] | (blob[7] << 8), 416);
  EXPECT_EQ(blob[12], 1);
  EXPECT_EQ(blob[14], 0x01);
  EXPECT_EQ(blob[20], 40);
  EXPECT_EQ(blob[22], 20);
  EXPECT_TRUE(std::all_of(blob.begin() + 24, blob.end(), [](auto b) { return b == 0; }));
  EXPECT_TRUE(c.validate());
  EXPECT_EQ(OndrelMacroV1Config::parse(blob), c);
  const std::string check = "123456789";
  EXPECT_EQ(crc32_ieee(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0xCBF43926u);
}

TEST(MacroBlob, RoundTripAndCapabilities) {
  auto c = sample();
  EXPECT_EQ(c.capability_bits, 0x71);
  auto blob = c.to_bytes();
  EXPECT_EQ(blob.size(), 416u + 32u);
  auto back = OndrelMacroV1Config::parse(blob);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, c);
  for (std::size_t n = 0; n < blob.size(); ++n) EXPECT_FALSE(OndrelMacroV1Config::parse(std::span(blob).first(n))) << n;
}

TEST(MacroBlob, FramesOfOtherTargetsDoNotSurvive) {
  auto c = OndrelMacroV1Config::new_empty();
  OndrelMacroFrameV1 f;
  f.target_device = OndrelMacroTarget::kbm;
  f.keys = {0, 0, 4, 0, 0, 0};
  f.xbox_buttons = 0x10;  // not a kbm field
  c.frames.push_back(f);
  c.finalize();
  auto back = OndrelMacroV1Config::parse(c.to_bytes());
  // The CRC was computed over the canonical blob, so the record decodes, without the stray field.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frames[0].xbox_buttons, 0);
  EXPECT_EQ(back->frames[0].keys[2], 4);
}

TEST(MacroBlob, DecodeRefusals) {
  auto good = sample().to_bytes();
  struct Case {
    const char* why;
    std::size_t at;
    std::uint8_t value;
    OndrelMacroError expected;
  };
  const Case cases[] = {
      {"bad magic", 0, 'X', {.kind = Kind::BadMagic}},
      {"25 triggers", 8, 25, {.kind = Kind::TooManyTriggers, .value = 25}},
      {"97 frames", 10, 97, {.kind = Kind::TooManyFrames, .value = 97}},
      {"version 2", 4, 2, {.kind = Kind::UnsupportedVersion, .value = 2}},
      {"trigger target 0", 32, 0, {.kind = Kind::UnknownTarget, .value = 0}},
      {"trigger type 4", 33, 4, {.kind = Kind::UnknownTriggerType, .value = 4}},
      {"activator 4", 36, 4, {.kind = Kind::UnknownActivator, .value = 4}},
      {"frame target 0", 416, 0, {.kind = Kind::UnknownTarget, .value = 0}},
      {"frame count 0", 42, 0, {.kind = Kind::InvalidTrigger, .value = 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto b = good;
    b[c.at] = c.value;
    auto r = OndrelMacroV1Config::parse(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
  EXPECT_EQ(OndrelMacroError({.kind = Kind::UnsupportedVersion, .value = 2}).message(),
            "Ondrel macro unsupported version 0x02");
  EXPECT_EQ(OndrelMacroError({.kind = Kind::UnknownTarget, .value = 0}).message(), "Ondrel macro unknown target 0x00");

  // A stray byte whose stored CRC covers it is still refused: the CRC is of the canonical blob.
  auto stray = OndrelMacroV1Config::new_empty().to_bytes();
  stray[32 + 16 * 3] = 7;
  stray[16] = stray[17] = stray[18] = stray[19] = 0;
  auto crc = crc32_ieee(stray);
  for (int i = 0; i < 4; ++i) stray[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  EXPECT_EQ(OndrelMacroV1Config::parse(stray).error().kind, Kind::CrcMismatch);

  auto short_blob = std::vector<std::uint8_t>(415);
  EXPECT_EQ(OndrelMacroV1Config::parse(short_blob).error().message(), "Ondrel macro payload too short: expected 416, got 415");
}

TEST(MacroBlob, LengthMismatchNamesDeclaredAndActual) {
  auto good = sample().to_bytes();  // 448 bytes
  auto wrong_field = good;
  wrong_field[6] = 0xC0;  // total_len 448 -> 0x1C0 = 448? keep distinct below
  wrong_field[6] = static_cast<std::uint8_t>((448 + 16) & 0xFF);
  auto r = OndrelMacroV1Config::parse(wrong_field);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Ondrel macro length mismatch: expected 464, got 448");

  auto longer = good;
  longer.resize(good.size() + 16);
  longer[6] = static_cast<std::uint8_t>((448 + 16) & 0xFF);
  EXPECT_EQ(OndrelMacroV1Config::parse(longer).error().message(), "Ondrel macro length mismatch: expected 448, got 464");

  auto with_96 = OndrelMacroV1Config::new_empty();
  with_96.frames.resize(96);
  with_96.finalize();
  auto big = with_96.to_bytes();
  EXPECT_EQ(big.size(), 1952u);
  EXPECT_TRUE(OndrelMacroV1Config::parse(big));
}

TEST(MacroBlob, ValidateOrder) {
  auto c = sample();
  c.triggers[0].first_frame = 1;  // 1 + 2 > 2 frames
  EXPECT_EQ(c.validate().error(), OndrelMacroError({.kind = Kind::InvalidTrigger, .value = 0}));
  c.triggers[0].first_frame = 0;
  c.triggers[0].frame_count = 2;
  c.total_len = 1;
  EXPECT_EQ(c.validate().error().message(), "Ondrel macro length mismatch: expected 448, got 1");
  c.version = 3;
  EXPECT_EQ(c.validate().error().kind, Kind::UnsupportedVersion);
  auto ok = sample();
  ok.crc32 ^= 1;
  EXPECT_EQ(ok.validate().error().kind, Kind::CrcMismatch);
}

TEST(MacroInfo, Header) {
  auto blob = sample().to_bytes();
  std::vector<std::uint8_t> info(blob.begin(), blob.begin() + 24);
  info[20] = 64;
  auto r = parse_macro_header(info);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total_len, 448);
  EXPECT_EQ(r->max_chunk, 64);
  EXPECT_EQ(parse_macro_header(std::span(info).first(23)).error().message(),
            "Ondrel macro payload too short: expected 24, got 23");
  for (auto [len, ok] : {std::pair{416, true}, {1952, true}, {415, false}, {1953, false}}) {
    info[6] = static_cast<std::uint8_t>(len & 0xFF);
    info[7] = static_cast<std::uint8_t>(len >> 8);
    auto x = parse_macro_header(info);
    EXPECT_EQ(x.has_value(), ok) << len;
    if (!ok) {
      EXPECT_EQ(x.error().message(), "Ondrel macro invalid info: bad total_len");
    }
  }
}

TEST(MacroInfo, WhatTheAdapterReportsOfItsBlob) {
  auto blob = sample().to_bytes();
  blob[5] = 0x5A;  // the flags byte travels with the header
  const auto info = OndrelMacroInfo::of_blob(blob, 64);
  std::vector<std::uint8_t> expected(blob.begin(), blob.begin() + 20);
  expected.insert(expected.end(), {64, 0, 0, 0});
  EXPECT_EQ(info.to_bytes(), expected);
  EXPECT_EQ(OndrelMacroInfo::parse(expected), info);
  EXPECT_EQ(info.flags, 0x5A);
  EXPECT_EQ(info.to_json_value().dump(),
            fmt::format(R"({{"capability_bits":{},"crc32":{},"frame_count":2,"generation":{},"max_chunk":64,)"
                        R"("total_len":448,"trigger_count":1,"version":1}})",
                        info.capability_bits, info.crc32, info.generation));

  const OndrelMacroWriteBegin begin{.total_len = 448, .crc32 = 0x04030201};
  EXPECT_EQ(begin.to_bytes(), (std::vector<std::uint8_t>{0xC0, 0x01, 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(OndrelMacroWriteBegin::parse(begin.to_bytes()), begin);
  const auto begin_bytes = begin.to_bytes();
  EXPECT_EQ(OndrelMacroWriteBegin::parse(std::span(begin_bytes).first(5)).error().message(),
            "Ondrel macro payload too short: expected 6, got 5");
}

TEST(MacroStickFrames, Builders) {
  auto up = build_xbox_stick_frame(false, 0, 100, 40);
  EXPECT_EQ(up.xbox_left_y, 32767);
  EXPECT_EQ(up.xbox_left_x, 0);
  EXPECT_EQ(up.flags, 0x04);
  EXPECT_EQ(build_xbox_stick_frame(false, 0, 50, 40).xbox_left_y, 16384);
  EXPECT_EQ(build_xbox_stick_frame(false, 0, 1, 40).xbox_left_y, 328);
  EXPECT_EQ(build_xbox_stick_frame(false, 1, 150, 40), build_xbox_stick_frame(false, 1, 100, 40));
  EXPECT_EQ(build_xbox_stick_frame(true, 2, 100, 40).xbox_right_x, -32767);
  auto right = build_nspro_stick_frame(true, 3, 100, 40);
  EXPECT_EQ(right.nspro_right_x, 4095);
  EXPECT_EQ(right.nspro_right_y, 2047);
  EXPECT_EQ(right.flags, 0x08);
  EXPECT_EQ(right.nspro_left_x, 0);
  EXPECT_EQ(build_nspro_stick_frame(false, 1, 100, 40).nspro_left_y, 0);
  EXPECT_EQ(build_nspro_stick_frame(false, 2, 50, 40).nspro_left_x, 1024);
  auto none = build_nspro_stick_frame(false, 9, 50, 40);
  EXPECT_EQ(none.nspro_left_x, 2048);
  EXPECT_EQ(none.nspro_left_y, 2047);
}

TEST(MacroJson, TextAndValueWriters) {
  auto c = sample();
  auto text = c.serialize();
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"flags\": 0,"));
  EXPECT_NE(text.find("\"macro_id\": 0,\n      \"reserved\": 5\n    }"), std::string::npos);
  EXPECT_NE(text.find("\"xbox_left_x\": -5"), std::string::npos);
  EXPECT_EQ(text.find("\"keys\""), std::string::npos);
  auto back = OndrelMacroV1Config::from_json_value(json::parse(text));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, c);
  auto v = c.serialize_to_value();
  EXPECT_EQ(v.begin().key(), "capability_bits");
  EXPECT_EQ(v["triggers"][0].begin().key(), "activator");
  EXPECT_EQ(OndrelMacroV1Config::from_json_value(v), c);

  OndrelMacroFrameV1 f;
  f.target_device = OndrelMacroTarget::nspro;
  f.duration_ms = 40;
  f.nspro_buttons = {1, 0, 0};
  auto fv = f.serialize_to_value();
  EXPECT_EQ(fv.size(), 4u);
  f.nspro_buttons = {};
  f.target_device = OndrelMacroTarget::kbm;
  f.keys = {0, 0, 4, 0, 0, 0};
  EXPECT_EQ(f.serialize_to_value()["keys"], json::parse("[0,0,4,0,0,0]"));
}

TEST(MacroJson, ReadingRules) {
  auto base = OndrelMacroV1Config::new_empty().serialize_to_value();
  struct Case {
    const char* why;
    json value;
    std::string error;
  };
  auto without = [&](const char* k) {
    auto v = base;
    v.erase(k);
    return v;
  };
  auto frame = [&](json f) {
    auto v = base;
    v["frames"] = json::array({f});
    return v;
  };
  auto trigger = [&](json t) {
    auto v = base;
    v["triggers"] = json::array({t});
    return v;
  };
  json good_trigger = json::parse(
      R"({"target_device":"kbm","trigger_type":"jc2_stick_dir","trigger_id":1,"activator":"press","flags":0,)"
      R"("hold_ms":0,"first_frame":0,"frame_count":1,"macro_id":0})");
  auto trig_with = [&](const char* k, json val) {
    auto t = good_trigger;
    t[k] = val;
    return trigger(t);
  };
  json arr11 = json::parse("[1,0,416,0,0,1,1,0,40,20,[]]");
  const Case cases[] = {
      {"no triggers member", without("triggers"), "missing field `triggers`"},
      {"no default_gap_ms", without("default_gap_ms"), "missing field `default_gap_ms`"},
      {"array of 11", arr11, "invalid length 11, expected struct OndrelMacroV1Config with 12 elements"},
      {"counts not checked", [&] { auto v = base; v["trigger_count"] = 3; return v; }(), ""},
      {"minimal frame", frame(json::parse(R"({"target_device":"kbm","flags":0,"duration_ms":40})")), ""},
      {"array frame", frame(json::parse(R"(["kbm",0,40])")), ""},
      {"array frame with null", frame(json::parse(R"(["kbm",0,40,null])")), "invalid type: null, expected u8"},
      {"frame with one element", frame(json::parse(R"(["kbm"])")),
       "invalid length 1, expected struct OndrelMacroFrameV1 with 20 elements"},
      {"frame with 21 elements", frame(json::parse(R"(["kbm",0,40,0,[0,0,0,0,0,0],0,0,0,[0,0,0],0,0,0,0,0,0,0,0,0,0,0,0])")),
       "invalid length 21, expected fewer elements in array"},
      {"keys of 5", frame(json::parse(R"({"target_device":"kbm","flags":0,"duration_ms":40,"keys":[1,2,3,4,5]})")),
       "invalid length 5, expected an array of length 6"},
      {"keys of 7", frame(json::parse(R"({"target_device":"kbm","flags":0,"duration_ms":40,"keys":[1,2,3,4,5,6,7]})")),
       "invalid length 7, expected fewer elements in array"},
      {"i16 overflow", frame(json::parse(R"({"target_device":"xbox360","flags":0,"duration_ms":40,"xbox_left_x":40000})")),
       "invalid value: integer `40000`, expected i16"},
      {"target map", frame(json::parse(R"({"target_device":{"kbm":null},"flags":0,"duration_ms":40})")), ""},
      {"target empty map", frame(json::parse(R"({"target_device":{},"flags":0,"duration_ms":40})")),
       "invalid value: map, expected map with a single key"},
      {"target two keys", frame(json::parse(R"({"target_device":{"kbm":null,"nspro":null},"flags":0,"duration_ms":40})")),
       "invalid value: map, expected map with a single key"},
      {"target map value 1", frame(json::parse(R"({"target_device":{"kbm":1},"flags":0,"duration_ms":40})")),
       "invalid type: integer `1`, expected unit"},
      {"target number", frame(json::parse(R"({"target_device":1,"flags":0,"duration_ms":40})")),
       "invalid type: integer `1`, expected string or map"},
      {"target KBM", frame(json::parse(R"({"target_device":"KBM","flags":0,"duration_ms":40})")),
       "unknown variant `KBM`, expected one of `kbm`, `nspro`, `xbox360`"},
      {"activator touch", trig_with("activator", "touch"), "unknown variant `touch`, expected one of `press`, `hold`, `release`"},
      {"trigger type number", trig_with("trigger_type", 1), "invalid type: integer `1`, expected string or map"},
      {"flags before version", [&] { auto v = base; v["version"] = "x"; v["flags"] = "y"; return v; }(),
       "invalid type: string \"y\", expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = OndrelMacroV1Config::from_json_value(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  auto t = OndrelMacroV1Config::from_json_value(trig_with("trigger_type", "jc2_stick_dir"));
  ASSERT_TRUE(t);
  EXPECT_EQ(static_cast<int>(t->triggers[0].trigger_type), 0x11);
  EXPECT_EQ(t->triggers[0].reserved, 0);
  EXPECT_FALSE(t->triggers[0].serialize_to_value().contains("reserved"));

  json doc = json::object({{"ondrel_macro", base}, {"version", "ignored"}});
  EXPECT_TRUE(OndrelMacroV1Config::from_document(doc));
  EXPECT_TRUE(OndrelMacroV1Config::from_document(base));
}

}  // namespace ondrel_macro_test
}  // namespace zv::protocol::ondrel_macro

namespace zv::protocol::ondrel_macro {
namespace ondrel_macro_test {

// Bytes outside the canonical encoding are not covered: a blob that carries them with the
// canonical CRC decodes (to the canonical record), one whose CRC covers them does not.
TEST(MacroBlob, NonCanonicalBytesAndTheCrc) {
  auto good = sample().to_bytes();
  for (std::size_t at : {std::size_t{28}, std::size_t{32 + 16 * 5}, std::size_t{416 + 7}}) {
    auto b = good;
    b[at] = 1;
    EXPECT_EQ(OndrelMacroV1Config::parse(b), sample()) << at;
    b[16] = b[17] = b[18] = b[19] = 0;
    auto crc = crc32_ieee(b);
    for (int i = 0; i < 4; ++i) b[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    EXPECT_EQ(OndrelMacroV1Config::parse(b).error().kind, OndrelMacroError::Kind::CrcMismatch) << at;
  }
}

}  // namespace ondrel_macro_test
}  // namespace zv::protocol::ondrel_macro
