#include <gtest/gtest.h>

#include <zv/ble/error.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/core/debug.hpp>
#include <zv/platform/ble.hpp>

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

// The stack's failure keeps its kind on the way up: a lost link stays one whatever the stack
// calls it, and any other failure is not one, whatever its words. The words stay the stack's.
TEST(DebugNotation, StackFailuresKeepTheirKind) {
  using zv::ble::BleError;
  using zv::platform::ble::BleBackendError;
  struct Case {
    const char* why;
    BleBackendError failure;
    bool link_lost;
    const char* message;
    const char* notation;
  };
  const Case cases[] = {
      {"a lost link in other words", BleBackendError::link_lost("the link was lost"), true,
       "platform: the link was lost", "Central(\"the link was lost\")"},
      {"a lost link", BleBackendError::link_lost("not connected"), true, "platform: not connected",
       "Central(\"not connected\")"},
      {"another failure that says not connected", BleBackendError{"the system D-Bus is not connected"}, false,
       "platform: the system D-Bus is not connected", "Central(\"the system D-Bus is not connected\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto e = BleError::from_backend(c.failure);
    EXPECT_EQ(e.link_lost(), c.link_lost);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.debug(), c.notation);
  }
  EXPECT_TRUE(BleError::not_connected().link_lost());
  EXPECT_FALSE(BleError::timeout(5).link_lost());
}

}  // namespace

}  // namespace debug_notation_test
