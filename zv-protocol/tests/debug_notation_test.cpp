#include <gtest/gtest.h>

#include <zv/core/debug.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>
#include <zv/protocol/ondrel_usb.hpp>

namespace zv::protocol::jc2 {
namespace debug_notation_test {

TEST(DebugNotation, MappingRecords) {
  Jc2MappingV7Entry e{.source_side = 1, .target_id = 513, .scale = -2};
  EXPECT_EQ(zv::core::to_debug(e),
            "Jc2MappingV7Entry { source_side: 1, source_type: 0, source_id: 0, source_axis: 0, target_device: 0, "
            "target_type: 0, target_id: 513, scale: -2, flags: 0, param: 0 }");
  Jc2MappingV7Config c;
  c.magic = {82, 50, 79, 55};
  c.entries = {e};
  std::string text = zv::core::to_debug(c);
  EXPECT_EQ(text.rfind("Jc2MappingV7Config { magic: [82, 50, 79, 55], version: 0,", 0), 0u) << text;
  EXPECT_NE(text.find("reserved: [0, 0, 0, 0], entries: [Jc2MappingV7Entry { source_side: 1,"), std::string::npos);
  std::string legacy = zv::core::to_debug(Jc2MappingConfig{});
  EXPECT_EQ(legacy.rfind("Jc2MappingConfig { version: 0, xbox_a: 0,", 0), 0u);
  EXPECT_TRUE(legacy.ends_with("km_stick_deadzone: 0, checksum: 0 }"));
}

TEST(DebugNotation, ProtocolErrors) {
  using K = Jc2ProtocolError::Kind;
  struct Case {
    Jc2ProtocolError error;
    const char* text;
  };
  const Case cases[] = {
      {Jc2ProtocolError::plain(K::EmptyPayload), "EmptyPayload"},
      {Jc2ProtocolError::payload_too_short(4, 2), "PayloadTooShort { expected: 4, got: 2 }"},
      {Jc2ProtocolError::with_value(K::UnknownSubCmd, 7), "UnknownSubCmd(7)"},
      {Jc2ProtocolError::with_value(K::TooManyMappingEntries, 97), "TooManyMappingEntries(97)"},
      {Jc2ProtocolError::mapping_name("a\"b"), "InvalidMappingName(\"a\\\"b\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zv::core::to_debug(c.error), c.text);
  }
}

TEST(DebugNotation, EnumerationsShownByVariantName) {
  using zv::protocol::ondrel_usb::UsbDeviceType;
  const std::pair<std::uint8_t, const char*> device_types[] = {{0, "None"}, {1, "Kbm"}, {2, "NsPro"}, {3, "Xbox360"}};
  for (const auto& [value, name] : device_types) {
    EXPECT_EQ(zv::core::to_debug(static_cast<UsbDeviceType>(value)), name);
  }
  // An optional of a listed type gets its notation too.
  EXPECT_EQ(zv::core::to_debug(std::optional<UsbDeviceType>(UsbDeviceType::NsPro)), "Some(NsPro)");
}

TEST(DebugNotation, V7TablesCompareEntryByEntryInOrder) {
  Jc2MappingV7Entry a{.source_side = 1, .source_id = 3, .target_id = 40};
  Jc2MappingV7Entry b{.source_side = 2, .source_id = 4, .target_id = 41, .scale = -100};
  Jc2MappingV7Config first;
  first.entries = {a, b};
  Jc2MappingV7Config same = first;
  EXPECT_EQ(first, same);
  Jc2MappingV7Config swapped = first;
  swapped.entries = {b, a};
  EXPECT_NE(first, swapped);
  Jc2MappingV7Config other_scale = first;
  other_scale.entries[1].scale = 100;
  EXPECT_NE(first, other_scale);
  Jc2MappingV7Config other_reserved = first;
  other_reserved.reserved[3] = 1;
  EXPECT_NE(first, other_reserved);
}

}  // namespace debug_notation_test
}  // namespace zv::protocol::jc2
