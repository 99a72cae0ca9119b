#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

namespace u = zv::platform::usb;
using K = u::TransferError::Kind;

// Every step of the backend against the stand-in: the listing with its descriptors and strings,
// opening, claiming, the configuration, transfers both ways and each failure mapped to its kind.
// Returns what went wrong, empty when nothing did.
std::string drive_the_standin() {
  void* standin = ::dlopen(ZV_LIBUSB_STANDIN, RTLD_NOW | RTLD_LOCAL);
  if (standin == nullptr) return std::string("dlopen: ") + ::dlerror();
  auto clear_halts = reinterpret_cast<int (*)()>(::dlsym(standin, "standin_clear_halts"));
  if (clear_halts == nullptr) return "the stand-in lacks standin_clear_halts";
  std::string wrong;
  auto check = [&](bool ok, const char* what) {
    if (!ok) wrong += std::string(what) + "; ";
  };
  asio::io_context io;
  auto host = u::make_libusb_backend();
  auto listed = zv::core::run_to_end(io, host->devices());
  if (!listed) return "devices: " + listed.error().text;
  const u::DeviceEntry expected{.bus_id = "2-1.4",
                                .vendor_id = 0x1209,
                                .product_id = 0x0A0B,
                                .device_release = 0x0102,
                                .manufacturer = "Stand-in maker",
                                .product = "Loopback",
                                .serial_number = std::nullopt,
                                .interfaces = {{0, 0xFF, 0x01, 0x02}}};
  if (listed->size() != 1) return "the listing has " + std::to_string(listed->size()) + " devices";
  const auto& seen = listed->front();
  if (seen != expected)
    return "the listing differs: " + seen.bus_id + " " + std::to_string(seen.vendor_id) + ":" +
           std::to_string(seen.product_id) + " " + seen.manufacturer.value_or("-") + " " + seen.product.value_or("-") +
           " " + std::to_string(seen.interfaces.size()) + " interfaces";
  check(libusb_mapped() == false, "the stand-in's file is not named as libusb");

  auto elsewhere = expected;
  elsewhere.bus_id = "9-9";
  auto missing = zv::core::run_to_end(io, host->open(elsewhere));
  check(!missing && missing.error().text == "no device at 9-9", "a device not attached");
  auto opened = zv::core::run_to_end(io, host->open(expected));
  if (!opened) return "open: " + opened.error().text;
  auto& dev = **opened;
  check(zv::core::run_to_end(io, dev.claim_interface(0)).has_value(), "claim interface 0");
  // Each refusal of a claim keeps libusb's text and says what it is.
  struct Refusal {
    std::uint8_t number;
    u::UsbError expected;
  };
  for (const auto& r : {Refusal{1, {"Resource busy", u::UsbError::Kind::busy}},
                        Refusal{2, {"No such device (it may have been disconnected)", u::UsbError::Kind::no_device}},
                        Refusal{3, {"Entity not found", u::UsbError::Kind::not_found}}}) {
    auto refused = zv::core::run_to_end(io, dev.claim_interface(r.number));
    check(!refused && refused.error() == r.expected, ("claim interface " + std::to_string(r.number)).c_str());
  }
  auto config = zv::core::run_to_end(io, dev.active_configuration());
  check(config && *config == std::vector<u::AltSetting>{{0, 0, {{0x01, u::TransferType::Bulk},
                                                                  {0x81, u::TransferType::Bulk}}}},
        "the configuration");

  // The loopback answers after one read that times out, which the backend waits through; it
  // takes 4 bytes per transfer, so a longer write goes out in several.
  const zv::core::Bytes frame{0x05, 0x01, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
  check(zv::core::run_to_end(io, dev.bulk_out(0x01, frame)).has_value(), "write to 0x01");
  auto echoed = zv::core::run_to_end(io, dev.bulk_in(0x81, 64));
  check(echoed && *echoed == frame, "all of a write taken 4 bytes at a time comes back");
  check(clear_halts() == 0, "no halt cleared before a stall");
  // A halt is cleared once; an endpoint that stalls again after it fails as stalled.
  auto stalled = zv::core::run_to_end(io, dev.bulk_out(0x02, {0x01}));
  check(!stalled && stalled.error().kind == K::Stall, "a stalled endpoint");
  check(clear_halts() == 1, "one clear before the stall is the write's failure");
  check(zv::core::run_to_end(io, dev.bulk_out(0x03, {0x01, 0x02})).has_value(), "a write through a cleared halt");
  auto after_halt = zv::core::run_to_end(io, dev.bulk_in(0x83, 64));
  check(after_halt && *after_halt == zv::core::Bytes{0xAB}, "a read through a cleared halt");
  check(clear_halts() == 3, "one clear for each halted endpoint");
  // What came before a stall in the same transfer is the read's; the next read goes on after it.
  auto before_stall = zv::core::run_to_end(io, dev.bulk_in(0x84, 64));
  check(before_stall && *before_stall == zv::core::Bytes{0x21, 0x22, 0x23}, "the bytes moved before a stall");
  auto after_stall = zv::core::run_to_end(io, dev.bulk_in(0x84, 64));
  check(after_stall && *after_stall == zv::core::Bytes{0xCD}, "the read after a stall that moved bytes");
  check(clear_halts() == 4, "the stall that moved bytes is cleared once");
  auto gone = zv::core::run_to_end(io, dev.bulk_in(0x82, 64));
  check(!gone && gone.error().kind == K::Disconnected, "a device that went away");
  dev.cancel_in();
  auto cancelled = zv::core::run_to_end(io, dev.bulk_in(0x81, 64));
  check(!cancelled && cancelled.error().kind == K::Cancelled, "a read after the cancel");
  return wrong;
}

// The backend itself, reached through a stand-in libusb in a process of its own (the library
// is loaded once per process, and the test above wants a process without it).
TEST(UsbHost, LibusbBackendDrivesAStandInDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto wrong = drive_the_standin();
        std::fprintf(stderr, "stand-in: %s\n", wrong.empty() ? "ok" : wrong.c_str());
        std::fflush(stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "stand-in: ok");
}

}  // namespace

}  // namespace usb_load_test
