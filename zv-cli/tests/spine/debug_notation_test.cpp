#include <gtest/gtest.h>

#include <zv/cli/debug_notation.hpp>
#include <zv/core/debug.hpp>

namespace zv::protocol::jc2 {
namespace {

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

TEST(DebugNotation, MappingTextIsPrettyJson) {
  std::string text = zv::cli::output::mapping_record_text(Jc2MappingV7Config{});
  EXPECT_EQ(text.rfind("{\n  \"", 0), 0u) << text;
}

}  // namespace
}  // namespace zv::protocol::jc2
