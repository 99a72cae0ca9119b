// `ble jc2`'s generic query, run in-process against the virtual adapter on the GATT fake: the
// record's sub-command asked over the peripheral and the answer shown, or the failure worded.
#include <zv/cli/ble_jc2/run.hpp>

#include <gtest/gtest.h>

#include <memory>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

#include "../../jc2/tests/families_text.hpp"

namespace zv::cli::commands::ble::jc2 {
namespace query_test {

namespace pj = zv::protocol::jc2;
using nlohmann::json;

using zv::cli::commands::jc2::query_fixture::families_text;

// Asks for the parser families, but wants a third byte that the adapter never sends.
struct ThreeBytes {
  static constexpr pj::Jc2SubCommand query = pj::Jc2SubCommand::QUERY_DEVICE_FAMILY;
  static pj::Jc2Result<ThreeBytes> parse(std::span<const std::uint8_t> payload) {
    if (payload.size() < 3) return std::unexpected(pj::Jc2ProtocolError::payload_too_short(3, payload.size()));
    return ThreeBytes{};
  }
  json to_json_value() const { return json::object(); }
};
std::string three_text(const ThreeBytes&) { return "three"; }

struct Ran {
  int status = -1;
  std::string out, err;
};

// The command on a context of its own, the adapter joining each run as it advertises.
Ran run(asio::awaitable<int> (*command)(const Jc2CommonArgs&, app::Context&), bool as_json,
        zv::testkit::VirtualJc2Config jc2 = {}) {
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto server = std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  auto adapter =
      std::make_shared<zv::testkit::VirtualAdapterHost>(server, io.get_executor(), zv::ble::DeviceMode::NsPro, jc2);
  adapter->announce_on_connect(true);
  adapter->connect_once_advertising();
  app::Context ctx(io.get_executor(), as_json);
  ctx.set_ble(ble);
  const Jc2CommonArgs link{.session_key = "0102030405060708", .wait = 5};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto status = core::run_to_end_for(io, command(link, ctx), testkit::hang_limit);
  Ran r{.status = status.value_or(-1)};
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

TEST(BleJc2Query, TheAnswerIsTheRecordsJsonFormOrItsPrintersText) {
  const zv::testkit::VirtualJc2Config jc2;
  const auto text = run(run_query<pj::Jc2Families, families_text>, false);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("sub=0x13"), std::string::npos) << "the record's own sub-command went out\n" << text.out;
  EXPECT_NE(text.out.find(families_text(jc2.family) + "\n"), std::string::npos) << text.out;

  const auto as_json = run(run_query<pj::Jc2Families, families_text>, true);
  EXPECT_EQ(as_json.status, 0) << as_json.err;
  EXPECT_EQ(json::parse(as_json.out), jc2.family.to_json_value()) << "nothing but the record in JSON mode";
}

TEST(BleJc2Query, FailuresNameTheRequestBySubCommand) {
  zv::testkit::VirtualJc2Config refusing;
  refusing.refuse.insert(std::to_underlying(pj::Jc2SubCommand::QUERY_DEVICE_FAMILY));
  const struct {
    const char* why;
    asio::awaitable<int> (*command)(const Jc2CommonArgs&, app::Context&);
    zv::testkit::VirtualJc2Config jc2;
    std::string err;
  } cases[] = {
      {"the adapter refuses", run_query<pj::Jc2Families, families_text>, refusing,
       "Error: JC2 QUERY_DEVICE_FAMILY failed (status=0x05)\n"},
      {"the record refuses the payload", run_query<ThreeBytes, three_text>, {},
       "Error: decode QUERY_DEVICE_FAMILY: " + pj::Jc2ProtocolError::payload_too_short(3, 2).message() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (bool as_json : {false, true}) {
      const auto r = run(c.command, as_json, c.jc2);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
      EXPECT_EQ(r.out.find("three"), std::string::npos) << "nothing of the record printed";
      if (as_json) {
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

}  // namespace query_test
}  // namespace zv::cli::commands::ble::jc2
