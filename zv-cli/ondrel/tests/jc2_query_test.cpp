// `ondrel jc2`'s generic query, run in-process against the virtual USB adapter: the record's
// sub-command asked over the control channel and the answer shown, or the failure reported.
#include <zv/cli/ondrel/jc2.hpp>

#include <gtest/gtest.h>

#include <memory>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>

#include "../../jc2/tests/families_text.hpp"

namespace zv::cli::commands::ondrel::jc2 {
namespace jc2_query_test {

namespace pj = zv::protocol::jc2;
using nlohmann::json;

using zv::cli::commands::jc2::query_fixture::families_text;

struct Ran {
  int status = -1;
  std::string out, err;
  std::vector<std::vector<std::uint8_t>> frames;  // what the adapter received
};

Ran run(bool as_json, const std::function<void(testkit::VirtualJc2&)>& set_up) {
  asio::io_context io;
  auto host = std::make_shared<testkit::FakeUsb>();
  auto adapter = std::make_shared<testkit::VirtualUsbAdapter>();
  adapter->set_firmware("0.11.0");
  set_up(adapter->jc2());
  host->add_device(adapter);
  app::Context ctx(io.get_executor(), as_json);
  ctx.set_usb(host);
  const Jc2DeviceArgs link{};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto status = core::run_to_end_for(io, run_query<pj::Jc2Families, families_text>(link, ctx), testkit::hang_limit);
  Ran r{.status = status.value_or(-1)};
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  r.frames = adapter->jc2_state().frames;
  return r;
}

TEST(OndrelJc2Query, TheAnswerIsTheRecordsJsonFormOrItsPrintersText) {
  const auto families = [](testkit::VirtualJc2& j) { j.family = {1, 2}; };
  const auto text = run(false, families);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "left=original_path right=third_party\n");
  EXPECT_EQ(text.frames, (std::vector<std::vector<std::uint8_t>>{{0x13}})) << "the record's own sub-command, bare";

  const auto as_json = run(true, families);
  EXPECT_EQ(as_json.status, 0) << as_json.err;
  EXPECT_EQ(json::parse(as_json.out), (pj::Jc2Families{pj::Jc2ParserFamily::OriginalPath,
                                                       pj::Jc2ParserFamily::ThirdParty}
                                           .to_json_value()));
}

TEST(OndrelJc2Query, FailuresNameTheRequestBySubCommand) {
  const struct {
    const char* why;
    std::function<void(testkit::VirtualJc2&)> set_up;
    int status;
  } cases[] = {
      {"the adapter refuses: a refusal is status 1", [](testkit::VirtualJc2& j) { j.refuse[0x13] = -1; }, 1},
      {"the record refuses the payload: a device failure, status 4",
       [](testkit::VirtualJc2& j) { j.family = {3, 0}; }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto text = run(false, c.set_up);
    EXPECT_EQ(text.status, c.status);
    EXPECT_NE(text.err.find("JC2 QUERY_DEVICE_FAMILY failed: "), std::string::npos) << text.err;
    EXPECT_EQ(text.out, "");

    const auto as_json = run(true, c.set_up);
    EXPECT_EQ(as_json.status, c.status);
    const auto reply = json::parse(as_json.out);
    EXPECT_EQ(reply["result"], "error");
    EXPECT_NE(text.err.find("failed: " + reply["message"].get<std::string>()), std::string::npos)
        << "the same message in either form";
  }
}

}  // namespace jc2_query_test
}  // namespace zv::cli::commands::ondrel::jc2
