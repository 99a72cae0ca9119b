#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/platform/usb.hpp>

namespace usb_load_test {

namespace {

bool libusb_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  return all.str().find("libusb-1.0") != std::string::npos;
}

// A command that never lists or opens a USB device must not pay for loading libusb.
TEST(UsbHost, LibusbIsLoadedAtTheFirstOperationOnly) {
  ASSERT_FALSE(libusb_mapped());
  auto host = zv::platform::usb::make_libusb_backend();
  EXPECT_FALSE(libusb_mapped()) << "making the backend loads nothing";
  asio::io_context io;
  auto listed = zv::core::run_to_end(io, host->devices());
  // Without the library, or without USB in this sandbox, the failure is the layer's own text.
  if (!listed) {
    EXPECT_FALSE(listed.error().text.empty());
  } else {
    EXPECT_TRUE(libusb_mapped());
  }
}

}  // namespace

}  // namespace usb_load_test
