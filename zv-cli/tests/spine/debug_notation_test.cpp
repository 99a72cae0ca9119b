#include <gtest/gtest.h>

#include <zv/api/client.hpp>
#include <zv/ble/ble/ondrel.hpp>
#include <zv/ble/error.hpp>
#include <zv/cli/debug_notation.hpp>
#include <zv/core/debug.hpp>
#include <zv/gamepad/macro_plan.hpp>
#include <zv/protocol/ondrel_usb.hpp>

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

TEST(DebugNotation, EnumerationsShownByVariantName) {
  using zv::ble::ble::ondrel::HandshakeProtocol;
  using zv::protocol::ondrel_usb::UsbDeviceType;
  EXPECT_EQ("Handshake complete (" + zv::core::to_debug(HandshakeProtocol::V07) + ")", "Handshake complete (V07)");
  EXPECT_EQ(zv::core::to_debug(HandshakeProtocol::Legacy), "Legacy");
  const std::pair<std::uint8_t, const char*> device_types[] = {{0, "None"}, {1, "Kbm"}, {2, "NsPro"}, {3, "Xbox360"}};
  for (const auto& [value, name] : device_types) {
    EXPECT_EQ(zv::core::to_debug(static_cast<UsbDeviceType>(value)), name);
  }
  // An optional of a listed type gets its notation too.
  EXPECT_EQ(zv::core::to_debug(std::optional<UsbDeviceType>(UsbDeviceType::NsPro)), "Some(NsPro)");
}

TEST(DebugNotation, Errors) {
  using zv::api::client::ApiError;
  using zv::ble::BleError;
  using zv::gamepad::GamepadError;
  struct Case {
    std::string text;
    const char* notation;
  };
  const Case cases[] = {
      {zv::core::to_debug(BleError::not_connected()), "NotConnected"},
      {zv::core::to_debug(BleError::timeout(18446744073709551615ull)), "Timeout(18446744073709551615)"},
      {zv::core::to_debug(BleError::device_not_found("AA:BB")), "DeviceNotFound(\"AA:BB\")"},
      {zv::core::to_debug(BleError::protocol("bad \"frame\"\n")), "Protocol(\"bad \\\"frame\\\"\\n\")"},
      {zv::core::to_debug(BleError::platform("no adapter")), "Central(\"no adapter\")"},
      {zv::core::to_debug(BleError::other("x")), "Other(\"x\")"},
      {zv::core::to_debug(ApiError::status(404, "not found")), "Status { status_code: 404, message: \"not found\" }"},
      {zv::core::to_debug(ApiError::timeout()), "Timeout"},
      {zv::core::to_debug(ApiError::network("refused")), "Network(\"refused\")"},
      {zv::core::to_debug(GamepadError::invalid_mode("pad")), "InvalidMode(\"pad\")"},
      {zv::core::to_debug(GamepadError::empty_plan()), "EmptyPlan"},
      {zv::core::to_debug(GamepadError::kbm_mode()), "KbmMode"},
      {zv::core::to_debug(GamepadError::report("stick")), "Report(\"stick\")"},
      {zv::core::to_debug(GamepadError::invalid_hex("zz")), "InvalidHex(\"zz\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.notation);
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

TEST(DebugNotation, MappingTextIsPrettyJson) {
  std::string text = zv::cli::output::mapping_record_text(Jc2MappingV7Config{});
  EXPECT_EQ(text.rfind("{\n  \"", 0), 0u) << text;
}

}  // namespace
}  // namespace zv::protocol::jc2
