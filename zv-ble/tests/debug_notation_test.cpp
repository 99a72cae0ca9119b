#include <gtest/gtest.h>

#include <zv/ble/error.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/core/debug.hpp>

namespace debug_notation_test {

namespace {

TEST(DebugNotation, EnumerationsShownByVariantName) {
  using zv::ble::ondrel::HandshakeProtocol;
  EXPECT_EQ("Handshake complete (" + zv::core::to_debug(HandshakeProtocol::V07) + ")", "Handshake complete (V07)");
  EXPECT_EQ(zv::core::to_debug(HandshakeProtocol::Legacy), "Legacy");
}

TEST(DebugNotation, Errors) {
  using zv::ble::BleError;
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
      {zv::core::to_debug(BleError::notifications_ended()), "NotificationsEnded"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.notation);
  // The end of an update's notifications is its own kind (the update opens a new stream on it)
  // and keeps the words it always showed.
  EXPECT_EQ(BleError::notifications_ended().message(), "dfu error: notification stream ended");
  EXPECT_NE(BleError::notifications_ended(), BleError::dfu("notification stream ended"));
}

}  // namespace

}  // namespace debug_notation_test
