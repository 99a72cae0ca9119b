#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::printers {
namespace ondrel_control_test {

namespace oi = zv::protocol::ondrel_info;

TEST(OndrelControlPrinters, EachFrontEndsForm) {
  const oi::OndrelCapabilitiesAck caps{.status = 2,
                                       .min_protocol_version = 1,
                                       .max_protocol_version = 3,
                                       .max_frame_size = 244,
                                       .signal_mask = 0x0f,
                                       .log_ring_capacity = 64};
  EXPECT_EQ(ble_capabilities_line(caps), "BLE capabilities: proto=1..3 max_frame=244 signal_mask=0x0f log_ring=64");
  EXPECT_EQ(session_capabilities_line(caps),
            "Ondrel capabilities: proto=1..3 max_frame=244 signal_mask=0x0f log_ring=64");
  EXPECT_EQ(capabilities_detail(caps), " (status=0x02, proto=1..3, max_frame=244, signal_mask=0x0f, log_ring=64)");
  EXPECT_EQ(ble_capabilities_json(caps)["via"], "ble");
  EXPECT_EQ(ble_capabilities_json(caps)["ok"], false);

  const oi::DeviceTypeReadAck mode{.status = 0, .device_type = 4};
  EXPECT_EQ(ble_mode_line(mode), "BLE mode: unknown");
  EXPECT_EQ(ble_mode_json(mode).dump(), R"({"device_type":"unknown","ok":true,"via":"ble"})");
  EXPECT_EQ(device_type_detail(mode), " (status=0x00, mode=unknown)");

  EXPECT_EQ(reboot_ack_detail({.status = 1, .delay = 5}), " (status=0x01, delay=5s)");
  EXPECT_EQ(reboot_ack_detail({.status = 1}), "") << "no detail without the delay";
  EXPECT_EQ(reboot_req_detail(oi::RebootReq{oi::RebootReason::Dfu}), " (reason=Dfu; auto-ack approved)");
  EXPECT_EQ(reboot_req_detail(std::nullopt), " (reason=Unknown; auto-ack approved)");
}

TEST(OndrelControlPrinters, StatusOnlyAcknowledgements) {
  EXPECT_EQ(status_byte_ack_detail(oi::StatusByteAck{0x01}), " (status=0x01)");
  // The session key never reaches the screen: the same mask whatever the key.
  const oi::SessionKeyWriteAck key{.status = 0, .key = {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(session_key_write_ack_detail(key), " (status=0x00, key=****************)");
}

}  // namespace ondrel_control_test
}  // namespace zv::cli::commands::printers
