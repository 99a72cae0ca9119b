#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/printers/ondrel_status.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::printers {
namespace ondrel_status_test {

namespace oi = zv::protocol::ondrel_info;

// Every front-end's form of one status with the USB part and of the same status without it:
// the USB part is the only difference, and each form keeps its own field names and separators.
TEST(OndrelStatusPrinter, EveryFormWithAndWithoutTheUsbPart) {
  oi::OndrelStatusAck s{
      .status = 0, .device_type = 2, .firmware = {0, 7, 2}, .ble_state = 0x11, .jc2_connected_count = 1};
  EXPECT_EQ(ble_status_line(s), "BLE status: mode=nspro fw=0.7.2 ble_state=0x11 jc2_connected_count=1");
  EXPECT_EQ(session_status_lines(s),
            std::vector<std::string>{"Ondrel status: mode=nspro fw=0.7.2 ble_state=0x11 jc2_connected_count=1"});
  EXPECT_EQ(status_detail(s), " (status=0x00, mode=nspro, fw=0.7.2, ble_state=0x11, jc2=1)");
  EXPECT_EQ(ble_status_json(s).dump(),
            R"({"ble_state":17,"device_type":"nspro","firmware_version":"0.7.2","jc2_connected_count":1,"ok":true,)"
            R"("usb_input":null,"via":"ble"})");

  s.usb = oi::UsbInputStatus{
      .ready = 1, .stage = 3, .flags = 0x40, .status = 0, .code = 7, .signal = 2, .endpoint = 0x81, .errno_value = -2};
  EXPECT_EQ(ble_status_line(s),
            "BLE status: mode=nspro fw=0.7.2 ble_state=0x11 jc2_connected_count=1 usb_ready=ready usb_stage=hid_ready "
            "usb_flags=0x40 usb_status=ok usb_code=USB_NSPRO_HOST_UNCONFIRMED signal=nspro endpoint=0x81 errno=-2");
  EXPECT_EQ(session_status_lines(s).back(),
            "Ondrel USB input: ready=ready stage=hid_ready flags=0x40 status=ok code=USB_NSPRO_HOST_UNCONFIRMED "
            "signal=nspro endpoint=0x81 errno=-2");
  EXPECT_EQ(status_detail(s),
            " (status=0x00, mode=nspro, fw=0.7.2, ble_state=0x11, jc2=1, usb_ready=ready, usb_stage=hid_ready, "
            "usb_flags=0x40, usb_status=ok, usb_code=USB_NSPRO_HOST_UNCONFIRMED, signal=nspro, endpoint=0x81, "
            "errno=-2)");
  EXPECT_EQ(ble_status_json(s)["usb_input"]["status_code"], "USB_NSPRO_HOST_UNCONFIRMED");
}

}  // namespace ondrel_status_test
}  // namespace zv::cli::commands::printers
