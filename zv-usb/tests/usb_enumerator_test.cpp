#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/usb/usb_enumerator.hpp>

namespace usb_enumerator_test {

namespace {

namespace pu = zv::platform::usb;
namespace ue = zv::usb::usb_enumerator;

pu::DeviceEntry entry(std::uint16_t vid, std::uint16_t pid, std::optional<std::string> product) {
  pu::DeviceEntry e;
  e.bus_id = "1-2";
  e.vendor_id = vid;
  e.product_id = pid;
  e.product = std::move(product);
  return e;
}

TEST(UsbEnumerator, IdentityRule) {
  struct Case {
    const char* why;
    pu::DeviceEntry e;
    bool adapter;
  };
  const Case cases[] = {
      {"the product string alone makes an adapter", entry(0x1234, 0x5678, "Ondrel"), true},
      {"letter case counts", entry(0x1234, 0x5678, "ondrel"), false},
      {"a trailing blank is another string", entry(0x1234, 0x5678, "Ondrel "), false},
      {"one more character is another string", entry(0x1234, 0x5678, "Ondrel2"), false},
      {"Xbox 360 mode ids", entry(0x045E, 0x028E, std::nullopt), true},
      {"Switch Pro mode ids", entry(0x0F0D, 0x0092, std::nullopt), true},
      {"native ids, even", entry(0x1915, 0xEEEE, std::nullopt), true},
      {"native ids, odd", entry(0x1915, 0xEEEF, std::nullopt), true},
      {"below the native pair", entry(0x1915, 0xEEED, std::nullopt), false},
      {"above the native pair", entry(0x1915, 0xEEF0, std::nullopt), false},
      {"a Microsoft vendor id with another product", entry(0x045E, 0x028F, std::nullopt), false},
      {"a HORI vendor id with another product", entry(0x0F0D, 0x0093, std::nullopt), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ue::is_ondrel_device(c.e), c.adapter);
  }
}

TEST(UsbEnumerator, TextsOfARecord) {
  ue::OndrelUsbDevice d;
  d.bus_id = "3-1.2";
  EXPECT_EQ(d.id_text(), "3-1.2") << "without a serial number the bus id names the adapter";
  d.serial_number = "ZV42";
  EXPECT_EQ(d.id_text(), "ZV42");
  const std::pair<std::uint16_t, const char*> releases[] = {
      {0x0100, "1.0.0"}, {0x0123, "1.2.3"}, {0x0A1F, "10.1.f"}, {0xFFFF, "255.f.f"}};
  for (auto [bcd, text] : releases) {
    d.device_release = bcd;
    EXPECT_EQ(d.release_text(), text);
  }
  const std::pair<std::uint8_t, const char*> classes[] = {
      {0x01, "Audio"}, {0x02, "CDC"},      {0x03, "HID"},      {0x08, "Mass Storage"}, {0x0A, "CDC-Data"},
      {0x0B, "Smart Card"}, {0xE0, "Wireless"}, {0xFF, "Vendor"}, {0x0E, "Other"}};
  for (auto [c, name] : classes) EXPECT_EQ(ue::interface_class_name(c), name);
}

class Listed final : public zv::testkit::FakeUsbDevice {
 public:
  explicit Listed(pu::DeviceEntry e) : e_(std::move(e)) {}
  pu::DeviceEntry entry() const override { return e_; }
  std::vector<pu::AltSetting> configuration() const override { return {}; }
  void on_open(std::shared_ptr<zv::testkit::FakeUsbPort>) override {}
  void on_close() override {}
  void on_out(std::uint8_t, zv::core::Bytes) override {}

 private:
  pu::DeviceEntry e_;
};

TEST(UsbEnumerator, ListsAdaptersInHostOrderAndReportsHostFailure) {
  asio::io_context io;
  zv::testkit::FakeUsb host;
  auto a = entry(0x1915, 0xEEEF, std::nullopt);
  a.bus_id = "1-9";
  a.serial_number = "B";
  a.interfaces = {{2, 0xFF, 0xA1, 0x01}};
  auto other = entry(0x046D, 0xC077, "Mouse");
  other.bus_id = "1-1";
  auto b = entry(0x1234, 0x5678, "Ondrel");
  b.bus_id = "1-3";
  host.add_device(std::make_shared<Listed>(a));
  host.add_device(std::make_shared<Listed>(other));
  host.add_device(std::make_shared<Listed>(b));
  auto listed = zv::core::run_to_end(io, ue::list_ondrel_devices(host));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id_text(), "B");
  EXPECT_EQ((*listed)[0].interfaces, (std::vector<ue::UsbInterfaceSummary>{{2, 0xFF, 0xA1, 0x01}}));
  EXPECT_EQ((*listed)[1].id_text(), "1-3");
  EXPECT_FALSE((*listed)[1].manufacturer) << "an absent string stays absent";

  host.fail_listing("Insufficient memory");
  auto failed = zv::core::run_to_end(io, ue::list_ondrel_devices(host));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "backend-specific: USB enumeration failed: Insufficient memory");
}

TEST(UsbEnumerator, FindsTheEntryAnIdNames) {
  asio::io_context io;
  zv::testkit::FakeUsb host;
  auto mouse = entry(0x046D, 0xC077, "Mouse");
  mouse.bus_id = "1-1";
  mouse.serial_number = "M";
  auto a = entry(0x1915, 0xEEEF, std::nullopt);
  a.bus_id = "1-9";
  a.serial_number = "B";
  auto b = entry(0x1234, 0x5678, "Ondrel");
  b.bus_id = "1-3";
  for (const auto& e : {mouse, a, b}) host.add_device(std::make_shared<Listed>(e));

  struct Case {
    const char* why;
    std::optional<std::string> id;
    std::expected<std::string, std::string> bus_id;
  };
  const Case cases[] = {
      {"without an id the first adapter, not the first device", std::nullopt, "1-9"},
      {"an id is a serial number", "B", "1-9"},
      {"or a bus id, for an adapter without a serial number", "1-3", "1-3"},
      {"an id nothing has", "NOPE", std::unexpected("Ondrel with id 'NOPE' not found. Run 'zentravoke ondrel list'.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto found = zv::core::run_to_end(io, ue::find_usb_device(host, c.id));
    ASSERT_EQ(found.has_value(), c.bus_id.has_value()) << (found ? found->bus_id : found.error());
    if (found)
      EXPECT_EQ(found->bus_id, *c.bus_id);
    else
      EXPECT_EQ(found.error(), c.bus_id.error());
  }
}

TEST(UsbEnumerator, FindingSaysWhyNothingWasFound) {
  asio::io_context io;
  zv::testkit::FakeUsb host;
  host.add_device(std::make_shared<Listed>(entry(0x046D, 0xC077, "Mouse")));
  auto none = zv::core::run_to_end(io, ue::find_usb_device(host, std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No Ondrel device found. Make sure it's connected via USB.");

  host.fail_listing("Insufficient memory");
  auto failed = zv::core::run_to_end(io, ue::find_usb_device(host, "B"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "USB enumeration failed: Insufficient memory");
}

}  // namespace

}  // namespace usb_enumerator_test
