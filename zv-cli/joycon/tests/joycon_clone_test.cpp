// `joycon gen2-3rd connect` against clones that fall short, over the in-process Bluetooth fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/virtual_joycon.hpp>

#include "run_words.hpp"

namespace joycon_clone_test {

namespace {

namespace jc = zv::cli::commands::joycon;
namespace out = zv::cli::app::output;

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

Output connect_clone(zv::testkit::VirtualCloneOptions options, bool json, std::vector<std::string> words = {}) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto device = std::make_shared<zv::testkit::VirtualCloneJoycon>(options);
  ble->add_device(device);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Output o;
  if (words.empty()) words = {"gen2-3rd", "connect"};
  words.push_back(options.id);
  o.status = jc::testing::run_words(io, words, {.ble = ble}, json);
  o.out = ::testing::internal::GetCapturedStdout();
  o.err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ble->disconnect_calls(options.id), ble->connect_calls(options.id)) << "every path disconnects";
  return o;
}

TEST(JoyconClone, MissingWriteCharacteristicListsTheLayout) {
  auto j = connect_clone({.has_write_characteristic = false}, true);
  EXPECT_EQ(j.status, 4);
  auto o = nlohmann::json::parse(j.out);
  EXPECT_EQ(o["error"], "write_characteristic_not_found");
  EXPECT_EQ(o["wanted"], "649d4ac9-8eb7-4e6c-af44-1ea54fe5f005");
  EXPECT_EQ(o["gatt"].size(), 2u);

  auto t = connect_clone({.has_write_characteristic = false}, false);
  EXPECT_EQ(t.status, 4);
  EXPECT_EQ(t.err, "\x1b[31mClone write characteristic not found: 649d4ac9-8eb7-4e6c-af44-1ea54fe5f005\x1b[39m\n");
  EXPECT_NE(t.out.find("| Service "), std::string::npos) << "the GATT table follows";
}

// `gen2 connect` finds the clone by its scan record first (a whole scan window: one run only),
// then meets the same missing characteristic: named with the family the scan gave it.
TEST(JoyconClone, MissingWriteCharacteristicAfterAScanNamesTheFamily) {
  auto t = connect_clone({.has_write_characteristic = false}, false, {"gen2", "connect"});
  EXPECT_EQ(t.status, 4);
  EXPECT_NE(t.err.find("\x1b[31mClone write characteristic not found for third_party device: "
                       "649d4ac9-8eb7-4e6c-af44-1ea54fe5f005\x1b[39m\n"),
            std::string::npos)
      << t.err;
  EXPECT_NE(t.out.find("| Service "), std::string::npos) << "the GATT table follows";
}

TEST(JoyconClone, RefusedInitWriteEndsWithFour) {
  auto r = connect_clone({.refuse_writes = true}, false);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("Clone init sequence failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the device rejected the write"), std::string::npos);
}

TEST(JoyconClone, ListingEscapesWhatTheDeviceNamedItself) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  ble->add_device(std::make_shared<zv::testkit::VirtualCloneJoycon>(zv::testkit::VirtualCloneOptions{.name = "Pad\x1b[2J"}));
  ::testing::internal::CaptureStdout();
  const int status = jc::testing::run_words(io, {"gen2-3rd", "list", "--timeout", "1"}, {.ble = ble}, false);
  const auto text = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("| Pad\\x1b[2J |"), std::string::npos) << text;
  EXPECT_EQ(text.find("Pad\x1b"), std::string::npos);
}

}  // namespace

}  // namespace joycon_clone_test
