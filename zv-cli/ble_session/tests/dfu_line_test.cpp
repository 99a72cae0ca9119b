// The DFU-mode session's lines against the adapter's DFU control service.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/ble_link/ondrel/dfu_status.hpp>
#include <zv/protocol/ondrel_binding.hpp>
#include <zv/testkit/virtual_dfu_control.hpp>

#include "session_rig.hpp"

namespace zv::cli::commands::ble::session::testing {
namespace dfu_line_test {

namespace ob = zv::protocol::ondrel_binding;

// The DFU Peripheral as the session reaches it: each control request framed with the DFU control
// codec, answered by the virtual adapter's control service, its acknowledgement checked.
class ControlLink final : public DfuPeripheral {
 public:
  explicit ControlLink(testkit::VirtualDfuControl& adapter) : adapter_(adapter) {}
  asio::awaitable<std::expected<core::Bytes, std::string>> exchange_control(std::chrono::milliseconds,
                                                                            std::uint8_t command,
                                                                            core::Bytes payload) override {
    ob::Request request{.command = command, .body = std::move(payload)};
    auto frame = ob::encode_dfu_control_request(request);
    if (!frame) co_return std::unexpected(frame.error());
    auto reply = adapter_.handle(*frame);
    if (!reply) co_return std::unexpected(std::string("BLE error: device disconnected"));
    auto ack = ob::decode_dfu_control_ack(*reply);
    if (!ack) co_return std::unexpected(std::string("Malformed DFU control ACK"));
    core::Bytes body{ack->status, ack->command};
    body.insert(body.end(), ack->data.begin(), ack->data.end());
    co_return ondrel::check_dfu_control_ack(body, command);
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

TEST(DfuLine, UsageAndUnknownWords) {
  testkit::VirtualDfuControl adapter;
  EXPECT_EQ(dfu_line(adapter, "mcumgr image").result.error().message, "usage: mcumgr list | mcumgr image list");
  EXPECT_EQ(dfu_line(adapter, "switch").result.error().message, "usage: switch central [success|failed|aborted]");
  EXPECT_EQ(dfu_line(adapter, "reboot normal").result.error().message, "usage: reboot [dfu|peripheral]");
  EXPECT_EQ(dfu_line(adapter, "frob").result.error().message, "unknown DFU command (try 'help')");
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
