// The carrier of the commands that run a peripheral of their own per request, on the in-process
// GATT fake: the virtual adapter joins each run as it starts advertising.
#include <zv/device_ondrel/host_runs.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

namespace host_runs_test {

namespace bh = zv::device_ondrel::ble_host;
namespace c = zv::device_ondrel::client;
using namespace std::chrono_literals;

struct RunRig {
  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<zv::testkit::FakeGattServer> server =
      std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  std::shared_ptr<zv::testkit::VirtualAdapterHost> adapter =
      std::make_shared<zv::testkit::VirtualAdapterHost>(server, io.get_executor(), zv::ble::DeviceMode::NsPro);
  std::vector<std::string> steps;  // what the front end was shown, in order

  // Words that note every step; the adapter joins the run once it advertises.
  bh::RunWords words() {
    bh::RunWords w;
    w.advertising = [this](const zv::ble::peripheral::PeripheralConfig&) {
      steps.push_back("advertising");
      adapter->connect();
    };
    w.linked = [this](bool live) { steps.push_back(live ? "live" : "not live"); };
    w.sent = [this](const c::Request& r, std::span<const std::uint8_t> frame, std::chrono::milliseconds limit) {
      steps.push_back(fmt::format("sent 0x{:02x} [{} bytes] for {}ms", r.code, frame.size(), limit.count()));
    };
    return w;
  }
  bh::RunSite site(std::shared_ptr<zv::platform::ble::GattServer> gatt) {
    return {{"host", std::nullopt, "0102030405060708"}, std::move(gatt), io.get_executor()};
  }
};

std::string outcome(const zv::device_ondrel::DeviceResult<c::Reply>& r) {
  if (!r) return r.error().message();
  return fmt::format("status {}", r->status);
}

// Each step of a run is shown to the front end in order, and what it is waited for decides
// whether the request goes out to an adapter that can hear it.
TEST(HostRuns, EachRequestIsOneRunInTheFrontEndsWords) {
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;
  struct Case {
    const char* why;
    bool announce;                    // the adapter writes once it joined
    std::function<Deadline()> until;  // the wait for its first write
    std::function<void(RunRig&)> fault;
    std::vector<std::string> steps;
    std::string outcome;
  };
  const auto generous = [] { return Deadline{zv::core::saturating_deadline(zv::testkit::hang_limit)}; };
  const auto spent = [] { return Deadline{}; };
  const std::vector<std::string> answered{"advertising", "live", "sent 0x03 [3 bytes] for 2000ms"};
  const Case cases[] = {
      {"the adapter writes first", true, generous, [](RunRig&) {}, answered, "status 0"},
      {"the wait is spent: the request waits for the adapter to subscribe", false, spent, [](RunRig&) {}, answered,
       "status 0"},
      // The adapter's announcement would count as an answer dropped: it stays silent here.
      {"no answer: the failure as it came, for the front end to word", false, spent,
       [](RunRig& r) { r.adapter->faults().drop_replies = 1; }, answered, "response timeout after 200ms"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    RunRig rig;
    rig.adapter->announce_on_connect(cs.announce);
    cs.fault(rig);
    auto words = rig.words();
    words.adapter_deadline = cs.until;
    bh::HostRuns host(rig.site(rig.server), std::move(words));
    c::RecordingExchange runs(host);
    const bool silent = cs.outcome.find("200ms") != std::string::npos;
    const c::Request detail{.channel = c::Channel::jc2, .code = 0x03};
    auto reply = zv::core::run_to_end(rig.io, runs.request(detail, silent ? 200ms : 2000ms));
    auto expected_steps = cs.steps;
    if (silent) expected_steps.back() = "sent 0x03 [3 bytes] for 200ms";
    EXPECT_EQ(rig.steps, expected_steps);
    EXPECT_EQ(outcome(reply), cs.outcome);
    EXPECT_EQ(runs.last_code(), 0x03);
  }
}

TEST(HostRuns, APeripheralThatCannotStartIsAHostFailure) {
  RunRig rig;
  bh::HostRuns runs(rig.site(nullptr), rig.words());
  const c::Request detail{.channel = c::Channel::jc2, .code = 0x03};
  auto reply = zv::core::run_to_end(rig.io, runs.request(detail, 200ms));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, zv::device_ondrel::OndrelDeviceError::Kind::Host)
      << "not the request's own link failure: a front end words the two apart";
  EXPECT_EQ(reply.error().text, "start peripheral: no Bluetooth GATT server");
  EXPECT_EQ(outcome(reply), "link error: start peripheral: no Bluetooth GATT server");
  EXPECT_TRUE(rig.steps.empty()) << "nothing advertised";
}

}  // namespace host_runs_test
