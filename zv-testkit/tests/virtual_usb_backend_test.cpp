// The adapter over USB through the `virtual` backend: the virtual USB adapter in a process of its
// own, reached over its socket with the real wire form.
#include <gtest/gtest.h>

#include <cstdlib>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/device_ondrel/dfu.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/usb/ondrel_usb_channel.hpp>
#include <zv/usb/usb_enumerator.hpp>

namespace virtual_usb_backend_test {

namespace pu = zv::platform::usb;
namespace uc = zv::device_ondrel::usb_control;
using namespace std::chrono_literals;

const auto& home = zv::testkit::test_home();

struct UsbAdapterProcess {
  std::string path;
  zv::testkit::ReadyProcess process;
  explicit UsbAdapterProcess(std::vector<std::string> args, const std::string& name = "usb.sock")
      : path((home.path() / name).string()), process(ZV_VIRTUAL_USB_ADAPTER_PROGRAM, with_path(path, std::move(args))) {}
  static std::vector<std::string> with_path(const std::string& p, std::vector<std::string> args) {
    args.insert(args.begin(), p);
    return args;
  }
};

TEST(VirtualUsbBackend, ListsOpensAndUpdatesOverTheSocket) {
  UsbAdapterProcess adapter({"--adapters", "2"});
  asio::io_context io;
  auto host = pu::make_virtual_usb_backend(adapter.path);
  auto listed = zv::core::run_to_end(io, zv::usb::usb_enumerator::list_ondrel_devices(*host));
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id_text(), "ZV0001");
  EXPECT_EQ((*listed)[1].id_text(), "ZV0002");

  const auto image = zv::testkit::make_mcuboot_image(2000);
  auto scenario = [&]() -> asio::awaitable<void> {
    auto entries = co_await host->devices();
    EXPECT_TRUE(entries.has_value());
    if (!entries) co_return;
    auto ch = co_await zv::usb::ondrel_usb_channel::OndrelUsbChannel::open(*host, entries->front());
    EXPECT_TRUE(ch.has_value());
    if (!ch) co_return;
    uc::UsbControlClient client(*ch);
    auto status = co_await uc::transact(client, 5s);
    EXPECT_TRUE(status.has_value());
    zv::device_ondrel::dfu::UsbDfuClient d(client, 512);
    auto up = co_await d.upload(image, {});
    EXPECT_TRUE(up.has_value());
    auto slots = co_await d.list_images();
    EXPECT_EQ(slots.has_value() ? slots->size() : 0u, 2u);
    co_await (*ch)->close();
  };
  zv::core::run_to_end(io, scenario());
}

TEST(VirtualUsbBackend, HostFaultsCrossTheSocket) {
  UsbAdapterProcess adapter({"--claim-fails"}, "claim.sock");
  asio::io_context io;
  auto host = pu::make_virtual_usb_backend(adapter.path);
  auto entries = zv::core::run_to_end(io, host->devices());
  ASSERT_TRUE(entries);
  auto ch = zv::core::run_to_end(io, zv::usb::ondrel_usb_channel::OndrelUsbChannel::open(*host, entries->front()));
  ASSERT_FALSE(ch);
  EXPECT_EQ(ch.error().message(), "permission denied: failed to claim interface 2: Access denied (insufficient permissions)");
}

TEST(VirtualUsbBackend, ChoiceByEnvironment) {
  asio::io_context io;
  struct Case {
    const char* why;
    std::string value;
    std::string starts;
  };
  const std::string missing = (home.path() / "nobody.sock").string();
  const Case cases[] = {
      {"a socket nobody serves", "virtual:" + missing, "cannot reach the virtual USB host at " + missing + ": "},
      {"an unknown choice is reported, not ignored", "usbip", "unknown USB backend in ZENTRAVOKE_USB_BACKEND: \"usbip\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ::setenv("ZENTRAVOKE_USB_BACKEND", c.value.c_str(), 1);
    auto host = pu::default_usb_backend();
    ::unsetenv("ZENTRAVOKE_USB_BACKEND");
    auto r = zv::core::run_to_end(io, host->devices());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with(c.starts)) << r.error().text;
  }
}

}  // namespace virtual_usb_backend_test
