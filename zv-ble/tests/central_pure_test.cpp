#include <gtest/gtest.h>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>

namespace central_pure_test {

namespace c = zv::ble::central;
using zv::core::Bytes;

namespace {
Bytes payload(std::uint8_t type, std::uint8_t major, std::uint8_t minor, std::uint8_t patch, std::size_t extra = 0) {
  Bytes b{type, 1, major, minor, patch, 0x0A, 0x00, 0xFF, 1, 2, 3, 4, 5};
  b.insert(b.end(), extra, 0xEE);
  return b;
}
}  // namespace

TEST(AdvertisementDecoding, RangesAndLength) {
  struct Case { const char* why; Bytes in; bool ok; };
  Bytes twelve = payload(1, 0, 3, 2);
  twelve.pop_back();
  const Case cases[] = {
      {"12 bytes rejected", twelve, false},
      {"13 bytes decode", payload(1, 0, 3, 2), true},
      {"upper bounds accepted", payload(3, 20, 50, 100), true},
      {"device type 4", payload(4, 0, 0, 0), false},
      {"major 21", payload(1, 21, 0, 0), false},
      {"minor 51", payload(1, 0, 51, 0), false},
      {"patch 101", payload(1, 0, 0, 101), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    EXPECT_EQ(c::decode_adapter_manufacturer_data(k.in).has_value(), k.ok);
  }
  auto a = *c::decode_adapter_manufacturer_data(payload(1, 0, 3, 2, 4));
  EXPECT_EQ(a.image_version, "0.3.2");
  EXPECT_EQ(a.device_id, "0a00ff0102030405");
  EXPECT_TRUE(a.bonded);
  EXPECT_FALSE(a.legacy);
}

TEST(AdvertisementDecoding, EntryChoice) {
  const Bytes good = payload(1, 0, 7, 0, 2);
  Bytes other = payload(2, 0, 7, 0);
  Bytes bad = payload(9, 0, 0, 0);
  auto f = c::find_adapter_advertisement({{0x0059, other}, {0xFFFF, good}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->payload, good) << "0xFFFF wins and the payload copy keeps the trailing bytes";
  EXPECT_TRUE(f->preferred);
  f = c::find_adapter_advertisement({{0xFFFF, bad}, {0x0059, other}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->payload, other);
  f = c::find_adapter_advertisement({{0x1234, bad}, {0x0042, good}});
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->preferred);
  EXPECT_FALSE(c::find_adapter_advertisement({{0x0059, bad}}));
}

TEST(AdvertisementDecoding, LegacyAdapters) {
  const std::string hs = "6793cec8717a4cd5b2cab50486b2712d";
  EXPECT_TRUE(c::is_legacy_adapter("Tarnwise Link", {"180a", hs}));
  EXPECT_FALSE(c::is_legacy_adapter(std::nullopt, {hs}));
  EXPECT_FALSE(c::is_legacy_adapter("tarnwise link", {hs}));
  EXPECT_FALSE(c::is_legacy_adapter("Tarnwise Link", {"6793CEC8717A4CD5B2CAB50486B2712D"}));
  EXPECT_FALSE(c::is_legacy_adapter("Tarnwise Link", {"6793cec8-717a-4cd5-b2ca-b50486b2712d"}));
}

TEST(UuidText, ParseAndCompact) {
  auto smp = zv::ble::constants::smp_service_uuid();
  EXPECT_EQ(*c::parse_uuid("8D53DC1D1DB74CD3868B8A527460AA84"), smp);
  EXPECT_EQ(*c::parse_uuid("8d53-dc1d1db74cd3868b8a527460aa84"), smp);
  EXPECT_EQ(c::parse_uuid("").error().message(), "invalid UUID: ");
  EXPECT_EQ(c::parse_uuid("{8d53dc1d-1db7-4cd3-868b-8a527460aa84}").error().message(),
            "invalid UUID: {8d53dc1d-1db7-4cd3-868b-8a527460aa84}");
  auto bad = c::parse_uuid("8d53dc1d1db74cd3868b8a527460aaxz");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("invalid UUID 8d53dc1d1db74cd3868b8a527460aaxz: "));
  EXPECT_FALSE(c::parse_uuid("8d53dc1d1db74cd3868b8a527460a\xc3\xa9").has_value());
  EXPECT_EQ(c::compact_uuid_text("8D53DC1D-1DB7-4CD3-868B-8A527460AA84"), "8d53dc1d1db74cd3868b8a527460aa84");
}

}  // namespace central_pure_test
