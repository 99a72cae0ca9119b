// The DFU-mode session's lines against the adapter's DFU control service.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble_link/ondrel/dfu_status.hpp>
#include <zv/cli/ble_session/dfu_tools.hpp>
#include <zv/protocol/ondrel_binding.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_dfu_control.hpp>

#include "session_helpers.hpp"
#include "session_rig.hpp"

namespace zv::cli::commands::ble::session::testing {
namespace dfu_line_test {

namespace ob = zv::protocol::ondrel_binding;
namespace pb = zv::platform::ble;

// The DFU Peripheral as the session reaches it: each control request framed with the DFU control
// codec, answered by the virtual adapter's control service, its acknowledgement checked.
class ControlLink final : public DfuPeripheral {
 public:
  explicit ControlLink(testkit::VirtualDfuControl& adapter) : adapter_(adapter) {}
  asio::awaitable<std::expected<core::Bytes, link::CmdError>> exchange_control(std::chrono::milliseconds,
                                                                                 std::uint8_t command,
                                                                                 core::Bytes payload) override {
    ob::Request request{.command = command, .body = std::move(payload)};
    auto frame = ob::encode_dfu_control_request(request);
    if (!frame) co_return std::unexpected(link::plain(frame.error()));
    auto reply = adapter_.handle(*frame);
    if (!reply)
      co_return std::unexpected(
          link::CmdError{"BLE error: device disconnected", {}, link::CmdError::Kind::LinkLost});
    auto ack = ob::decode_dfu_control_ack(*reply);
    if (!ack) co_return std::unexpected(link::plain("Malformed DFU control ACK"));
    core::Bytes body{ack->status, ack->command};
    body.insert(body.end(), ack->data.begin(), ack->data.end());
    auto checked = link::check_dfu_control_ack(body, command);
    if (!checked) co_return std::unexpected(link::plain(checked.error()));
    co_return std::move(*checked);
  }
  asio::awaitable<std::expected<nlohmann::json, std::string>> read_image_state() override {
    co_return std::unexpected(std::string("SMP characteristic not found"));
  }

 private:
  testkit::VirtualDfuControl& adapter_;
};

struct DfuRun {
  LineResult<bool> result = std::unexpected(LineError{"did not finish", {}});
  std::string out, err;
};

DfuRun dfu_line(testkit::VirtualDfuControl& adapter, std::string line) {
  asio::io_context io;
  ControlLink link(adapter);
  DfuRun r;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  r.result = run_on(io, execute_dfu_line(std::chrono::milliseconds(100), std::move(line), link));
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

TEST(DfuLine, StatusConfirmAndTheHelp) {
  testkit::VirtualDfuControl adapter;
  auto status = dfu_line(adapter, "STATUS");
  ASSERT_TRUE(status.result) << status.result.error().message;
  EXPECT_FALSE(*status.result);
  EXPECT_TRUE(contains(status.out, "DFU mode=1 phase=2 outcome=0 session=1032547698badcfe image_confirmed=false"));

  auto confirm = dfu_line(adapter, "confirm-image");
  ASSERT_TRUE(confirm.result) << confirm.result.error().message;
  EXPECT_TRUE(contains(confirm.out, "image_confirmed=true"));
  EXPECT_FALSE(contains(confirm.out, "image_confirmed=false")) << "only the status after the confirmation";
  EXPECT_EQ(adapter.commands, (std::vector<std::uint8_t>{1, 1, 2, 1}));

  auto help = dfu_line(adapter, "?");
  ASSERT_TRUE(help.result);
  EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 9);
  auto empty = dfu_line(adapter, "   ");
  ASSERT_TRUE(empty.result);
  EXPECT_EQ(empty.out, "");
  EXPECT_TRUE(*dfu_line(adapter, "exit").result);
}

TEST(DfuLine, ExitToCentralWithItsOutcome) {
  struct Case {
    std::string_view why, line, name;
    std::uint8_t code;
  };
  const Case cases[] = {
      {"no word aborts", "central", "aborted", 3},
      {"ok is success", "central ok", "success", 1},
      {"switch central with an outcome", "switch RUNTIME Failure", "failed", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::VirtualDfuControl adapter;
    auto r = dfu_line(adapter, std::string(c.line));
    ASSERT_TRUE(r.result) << r.result.error().message;
    EXPECT_TRUE(*r.result);
    EXPECT_EQ(adapter.exit_outcome, c.code);
    EXPECT_TRUE(
        contains(r.out, fmt::format("Ondrel accepted DFU outcome '{}' and will reboot to Central mode.", c.name)));
  }
  testkit::VirtualDfuControl adapter;
  auto bad = dfu_line(adapter, "central maybe");
  ASSERT_FALSE(bad.result);
  EXPECT_EQ(bad.result.error().message, "unknown DFU outcome 'maybe'. Use success, failed, or aborted");
  EXPECT_TRUE(adapter.commands.empty()) << "nothing sent";
}

TEST(DfuLine, ADisconnectBeforeTheRebootAckCountsAsTheReboot) {
  testkit::VirtualDfuControl adapter;
  adapter.disconnect_before_ack = {4};
  auto r = dfu_line(adapter, "reboot");
  ASSERT_TRUE(r.result) << r.result.error().message;
  EXPECT_TRUE(*r.result);
  EXPECT_TRUE(contains(r.err,
                       "DFU Peripheral reboot: Ondrel disconnected before ACK was observed; treating it as "
                       "reboot in progress."));
  EXPECT_TRUE(contains(r.out, "Ondrel accepted DFU Peripheral reboot."));

  adapter.disconnect_before_ack = {2};
  auto confirm = dfu_line(adapter, "confirm");
  ASSERT_FALSE(confirm.result) << "a lost link during the confirmation is a failure";

  adapter.disconnect_before_ack.clear();
  adapter.refuse = {3};
  auto refused = dfu_line(adapter, "central success");
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().message, "Ondrel rejected DFU control command 0x03 with status 5");
}

// The adapter in DFU Peripheral mode on the in-process stack: its control service answered by
// the virtual DFU control, except that the stack fails the write of a command in
// `failed_writes` with that failure.
class DfuControlDevice final : public testkit::FakeDevice {
 public:
  std::string id() const override { return "C0:FF:EE:00:00:D1"; }
  pb::PeripheralProperties advertisement() const override { return {}; }
  std::vector<pb::Service> gatt_services() const override {
    const auto s = zv::ble::constants::handshake_service_uuid();
    return {pb::Service{s, true, {{request(), s, pb::prop_write, {}}, {ack(), s, pb::prop_notify, {}}}}};
  }
  void on_connect(std::shared_ptr<testkit::FakeLink> link) override { link_ = link; }
  void on_disconnect() override { link_.reset(); }
  pb::BackendResult<core::Bytes> on_read(const core::Uuid&) override {
    return std::unexpected(pb::BleBackendError{"read not permitted"});
  }
  pb::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value, pb::WriteType,
                                   testkit::ArrivalTime) override {
    auto r = ob::decode_dfu_control_request(value);
    if (characteristic != request() || !r) return std::unexpected(pb::BleBackendError{"write not permitted"});
    if (auto it = failed_writes.find(r->command); it != failed_writes.end()) return std::unexpected(it->second);
    auto reply = control.handle(value);
    if (auto link = link_.lock(); reply && link) link->notify(ack(), std::move(*reply));
    return {};
  }
  void on_subscription(const core::Uuid&, bool) override {}

  testkit::VirtualDfuControl control;
  std::map<std::uint8_t, pb::BleBackendError> failed_writes;

 private:
  static core::Uuid request() { return zv::ble::ondrel::control_request_char_uuid(); }
  static core::Uuid ack() { return zv::ble::ondrel::control_response_char_uuid(); }
  std::weak_ptr<testkit::FakeLink> link_;
};

// Through the whole road from the stack to the line: a lost link before the reboot's
// acknowledgement is the reboot under way whatever the stack calls it, and any other failure
// fails the line even when its words say "not connected".
TEST(DfuLine, ALostLinkIsKnownByItsKindNotByItsWords) {
  const std::string rebooting =
      "DFU Peripheral reboot: Ondrel disconnected before ACK was observed; treating it as reboot in progress.";
  struct Case {
    const char* why;
    pb::BleBackendError failure;
    std::optional<std::string> line_failure;  // none: the line counts the reboot as under way
  };
  const Case cases[] = {
      {"a lost link in other words", pb::BleBackendError::link_lost("the link was lost"), std::nullopt},
      {"BlueZ's error for a lost link",
       pb::BleBackendError::link_lost("org.bluez.Error.NotConnected: Device link is down"), std::nullopt},
      {"an unrelated failure that says not connected", pb::BleBackendError{"the system D-Bus is not connected"},
       "platform: the system D-Bus is not connected"},
      {"an unrelated failure", pb::BleBackendError{"write not permitted"}, "platform: write not permitted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context io;
    auto ble = std::make_shared<testkit::FakeBle>(io.get_executor());
    auto device = std::make_shared<DfuControlDevice>();
    device->failed_writes.emplace(ob::dfu_reboot, c.failure);
    ble->add_device(device);
    auto adapters = run_on(io, ble->central()->adapters());
    ASSERT_TRUE(adapters && !adapters->empty());
    auto peripheral = run_on(io, adapters->front()->peripheral(device->id()));
    ASSERT_TRUE(peripheral);
    ASSERT_TRUE(run_on(io, (*peripheral)->connect()));
    auto link = central_dfu_peripheral(*peripheral);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto r = run_on(io, execute_dfu_line(std::chrono::milliseconds(testkit::hang_limit), "reboot", *link));
    const auto out = ::testing::internal::GetCapturedStdout();
    const auto err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(device->control.commands, std::vector<std::uint8_t>{ob::dfu_status}) << "the reboot never arrived";
    if (!c.line_failure) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_TRUE(*r);
      EXPECT_TRUE(contains(err, rebooting)) << err;
      EXPECT_TRUE(contains(out, "Ondrel accepted DFU Peripheral reboot."));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, *c.line_failure);
      EXPECT_FALSE(contains(err, rebooting)) << err;
    }
  }
}

// A slip of the words is only warned about: the line succeeds, the session goes on and nothing
// reaches the adapter.
TEST(DfuLine, UsageSlipsAndUnknownWordsOnlyWarn) {
  struct Case {
    std::string_view why, line, warning;
  };
  const Case cases[] = {
      {"mcumgr without its word", "mcumgr", "usage: mcumgr list | mcumgr image list"},
      {"mcumgr image without list or state", "mcumgr IMAGE", "usage: mcumgr list | mcumgr image list"},
      {"switch without its word", "switch", "usage: switch central [success|failed|aborted]"},
      {"switch to a mode that is none", "switch sideways", "usage: switch central [success|failed|aborted]"},
      {"reboot into a mode that is none", "reboot frob", "usage: reboot [dfu|peripheral]"},
      {"an unknown word", "frob 1", "unknown DFU command (try 'help')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::VirtualDfuControl adapter;
    auto r = dfu_line(adapter, std::string(c.line));
    ASSERT_TRUE(r.result) << r.result.error().message;
    EXPECT_FALSE(*r.result) << "the session goes on";
    EXPECT_EQ(zv::cli::testing::plain(r.err), fmt::format("! {}\n", c.warning));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(adapter.commands.empty());
  }
  testkit::VirtualDfuControl adapter;
  auto already = dfu_line(adapter, "switch DFU");
  ASSERT_TRUE(already.result);
  EXPECT_TRUE(contains(already.out, "Ondrel is already in DFU Peripheral mode."));
  auto slots = dfu_line(adapter, "mcumgr image state");
  ASSERT_FALSE(slots.result);
  EXPECT_TRUE(contains(slots.out, "Querying MCUboot image slots over SMP..."));
  EXPECT_TRUE(adapter.commands.empty());
}

}  // namespace dfu_line_test
}  // namespace zv::cli::commands::ble::session::testing

namespace zv::cli::commands::ble::session::testing {
namespace dfu_line_test {

// The image slots come as the adapter's SMP server answers them over the fake link, printed as
// JSON whose texts keep their value: our own red, DEL and a C1 control in a slot's version are
// written as JSON escapes, never sent to the terminal as they are.
TEST(DfuLine, ImageSlotsShowTheAdaptersTextsEscaped) {
  asio::io_context io;
  auto ble = std::make_shared<testkit::FakeBle>(io.get_executor());
  testkit::VirtualDfuFaults faults;
  faults.active_version = "1\x1b[31m\nf\x7f\xc2\x9b";
  auto adapter = std::make_shared<testkit::VirtualDfuAdapter>("C0:FF:EE:00:00:DF", faults);
  ble->add_device(adapter);
  auto connected = [](std::shared_ptr<pb::Central> central,
                      std::string id) -> asio::awaitable<std::shared_ptr<pb::Peripheral>> {
    auto a = co_await zv::ble::central::first_adapter(central);
    if (!a) co_return nullptr;
    auto p = co_await (*a)->peripheral(id);
    if (!p || !co_await zv::ble::central::connect(*p) || !co_await zv::ble::central::discover_services(*p))
      co_return nullptr;
    co_return *p;
  };
  auto p = run_on(io, connected(ble->central(), adapter->id()));
  ASSERT_TRUE(p);
  auto peripheral = central_dfu_peripheral(p);
  ::testing::internal::CaptureStdout();
  auto r = run_on(io, execute_dfu_line(testkit::hang_limit, "mcumgr list", *peripheral));
  const auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(contains(out, "\"version\": \"1\\u001b[31m\\nf\\u007f\\u009b\"")) << out;
  for (const std::string raw : {"\x1b[31m\n", "\x7f", "\xc2\x9b"}) EXPECT_FALSE(contains(out, raw)) << out;
}

}  // namespace dfu_line_test
}  // namespace zv::cli::commands::ble::session::testing
