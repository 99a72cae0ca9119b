// The adapter's control queries as lines of the local session (status, capabilities, the
// device-type read, the runtime reboot) against the virtual adapter: every line they print, the
// frames and the answers, and how their failures read; and the signs of the adapter's mode that
// end the wait for it to be ready.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include <zv/ble/constants.hpp>
#include <zv/cli/ble_session/exchange.hpp>

#include <zv/testkit/patience.hpp>

#include "session_rig.hpp"

namespace zv::cli::commands::ble::session::testing {
namespace control_lines_test {

struct Case {
  std::string_view why;
  std::string line;
  std::function<void(testkit::VirtualAdapterHost&)> setup;
  std::string out;
  std::string err;
  std::string failure;  // empty: the line succeeds
};

void expect_lines(const Case& c) {
  SCOPED_TRACE(c.why);
  SessionRig rig;
  if (c.setup) c.setup(*rig.adapter);
  auto r = rig.line(c.line);
  EXPECT_EQ(r.error(), c.failure);
  EXPECT_EQ(r.printed.out, c.out);
  EXPECT_EQ(r.printed.err, c.err);
}

// The session's information and dim lines as they reach standard output.
std::string info(std::string_view text) { return fmt::format("\x1B[36m\xE2\x84\xB9\x1B[39m {}\n", text); }
std::string dim(std::string_view text) { return fmt::format("\x1B[2m{}\x1B[0m\n", text); }

const std::string status_frame =
    "[INFO_RX] 0x8d ondrel-status-ack len=16 payload=0001010c03050201051000000281ffff (status=0x00, mode=kbm, "
    "fw=1.12.3, ble_state=0x05, jc2=2, usb_ready=ready, usb_stage=host_polled, usb_flags=0x10, usb_status=ok, "
    "usb_code=OK, signal=nspro, endpoint=0x81, errno=-1)";
const std::string status_lines =
    info("Ondrel status: mode=kbm fw=1.12.3 ble_state=0x05 jc2_connected_count=2") +
    info("Ondrel USB input: ready=ready stage=host_polled flags=0x10 status=ok code=OK signal=nspro endpoint=0x81 "
         "errno=-1");
const std::string ready = dim("Waiting up to 0.3s for Ondrel ready (INFO_TX + kbm)...") + info("Ondrel ready.");

TEST(ControlLines, TheFramesAndTheAnswersPrinted) {
  const Case cases[] = {
      {"the status", "status", nullptr,
       info("[INFO_TX] 0x09 ondrel-status-req len=0 payload=-") + info(status_frame) + status_lines, "", ""},
      {"a status short of its record shows its frames alone", "status",
       [](auto& a) { a.records().status_bytes = 6; },
       info("[INFO_TX] 0x09 ondrel-status-req len=0 payload=-") +
           info("[INFO_RX] 0x8d ondrel-status-ack len=6 payload=0001010c0305"),
       "", ""},
      {"a frame passed over before the acknowledgement is shown dim", "status", [](auto& a) { a.faults().flood = 1; },
       info("[INFO_TX] 0x09 ondrel-status-req len=0 payload=-") +
           dim("ignoring while waiting for ACK: [INFO_RX] 0x8c jc2-raw-data len=2 payload=0000") + info(status_frame) +
           status_lines,
       "", ""},
      {"the capabilities", "caps", nullptr,
       info("[INFO_TX] 0x0a ondrel-capabilities-req len=0 payload=-") +
           info("[INFO_RX] 0x8e ondrel-capabilities-ack len=8 payload=000103f4000f4000 (status=0x00, proto=1..3, "
                "max_frame=244, signal_mask=0x0f, log_ring=64)") +
           info("Ondrel capabilities: proto=1..3 max_frame=244 signal_mask=0x0f log_ring=64"),
       "", ""},
      {"the device type", "mode", nullptr,
       info("[INFO_TX] 0x04 device-type-read-req len=0 payload=-") +
           info("[INFO_RX] 0x84 device-type-read-ack len=2 payload=0001 (status=0x00, mode=kbm)") +
           info("Ondrel mode = kbm"),
       "", ""},
      {"a refused reboot fails the line; the delay goes out", "reboot ondrel 7",
       [](auto& a) { a.records().reboot_status = 1; },
       info("[INFO_TX] 0x08 ondrel-reboot-req len=1 payload=07") +
           info("[INFO_RX] 0x88 ondrel-reboot-ack len=2 payload=0107 (status=0x01, delay=7s)"),
       "", "Ondrel refused reboot, status=0x01"},
      {"an accepted reboot waits for the adapter's return", "reboot", nullptr,
       info("[INFO_TX] 0x08 ondrel-reboot-req len=1 payload=00") +
           info("[INFO_RX] 0x88 ondrel-reboot-ack len=2 payload=0000 (status=0x00, delay=0s)") +
           info("Ondrel reboot accepted; waiting for reconnect.") + ready,
       "", ""},
      {"an empty reboot answer neither accepts nor refuses: the ready wait runs", "reboot",
       [](auto& a) {
         a.records().reboot_status = 1;
         a.records().reboot_bytes = 0;
       },
       info("[INFO_TX] 0x08 ondrel-reboot-req len=1 payload=00") +
           info("[INFO_RX] 0x88 ondrel-reboot-ack len=0 payload=-") + ready,
       "", ""},
  };
  for (const auto& c : cases) expect_lines(c);
}

TEST(ControlLines, AMissingAcknowledgementNamesItsType) {
  const Case cases[] = {
      {"status", "status", nullptr, info("[INFO_TX] 0x09 ondrel-status-req len=0 payload=-"), "",
       "timeout waiting 300ms for 0x8d ACK"},
      {"capabilities", "capabilities", nullptr, info("[INFO_TX] 0x0a ondrel-capabilities-req len=0 payload=-"), "",
       "timeout waiting 300ms for 0x8e ACK"},
      {"device type", "mode get", nullptr, info("[INFO_TX] 0x04 device-type-read-req len=0 payload=-"), "",
       "timeout waiting 300ms for 0x84 ACK"},
      {"reboot", "reboot normal", nullptr, info("[INFO_TX] 0x08 ondrel-reboot-req len=1 payload=00"), "",
       "timeout waiting 300ms for 0x88 ACK"},
  };
  for (auto c : cases) {
    c.setup = [](auto& a) { a.faults().drop_replies = 1; };
    expect_lines(c);
  }
}


// What the adapter writes on INFO_RX while the session waits for it to be ready in nspro mode,
// with neither INFO_TX nor the report characteristic subscribed.
TEST(ReadyWait, AStatusOrADeviceTypePushShowsTheMode) {
  namespace oi = zv::protocol::ondrel_info;
  struct Row {
    std::string_view why;
    std::uint8_t type;
    std::vector<std::uint8_t> payload;
    std::chrono::milliseconds bound;
    std::string out;
    std::string err;
  };
  const std::string waited_long = dim("Waiting up to 1s for Ondrel ready (INFO_TX + nspro)...");
  const std::string waited_short = dim("Waiting up to 0.05s for Ondrel ready (INFO_TX + nspro)...");
  const auto not_ready = [](std::string_view tx) {
    return fmt::format(
        "\x1B[33m!\x1B[39m Ondrel was not fully ready within 0.05s (INFO_TX={}, HID=missing) — continuing anyway. "
        "Commands may be dropped until Ondrel connects.\n",
        tx);
  };
  const Row rows[] = {
      {"a status two bytes long names the type: short of its record, still a sign", oi::ONDREL_STATUS_ACK,
       {0x00, 0x02}, std::chrono::milliseconds(1000), waited_long + info("Ondrel ready."), ""},
      {"a whole status of another type: linked, but not in the mode", oi::ONDREL_STATUS_ACK,
       oi::OndrelStatusAck{.device_type = 1}.to_bytes(), std::chrono::milliseconds(50), waited_short,
       not_ready("ready")},
      {"a status of its status byte alone names no type", oi::ONDREL_STATUS_ACK, {0x00},
       std::chrono::milliseconds(50), waited_short, not_ready("missing")},
      {"the adapter's device-type push of the mode", oi::DEVICE_TYPE_INFO_WRITE_REQ, {0x02},
       std::chrono::milliseconds(1000), waited_long + info("Ondrel ready."), ""},
      {"a push with more than its type byte is no push", oi::DEVICE_TYPE_INFO_WRITE_REQ, {0x02, 0x00},
       std::chrono::milliseconds(50), waited_short, not_ready("missing")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    SessionRig rig(DeviceMode::NsPro, /*connect=*/false);
    const auto frame = *zv::ble::ondrel::encode_info_frame(row.type, row.payload);
    auto wait = [](PeripheralHandle p, std::shared_ptr<testkit::FakeGattServer> gatt, core::Bytes frame,
                   std::chrono::milliseconds bound) -> asio::awaitable<bool> {
      // Written once the wait listens: it runs up to its first suspension before the post.
      const auto executor = co_await asio::this_coro::executor;
      auto write = [gatt, frame] { gatt->central_write(zv::ble::constants::info_rx_char_uuid(), frame); };
      asio::post(executor, std::move(write));
      co_await wait_ondrel_ready(p, bound, DeviceMode::NsPro);
      co_return true;
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::string failure;
    try {
      run_on(rig.io, wait(rig.session.peripheral, rig.gatt, frame, row.bound));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    const auto out = ::testing::internal::GetCapturedStdout();
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(out, row.out);
    EXPECT_EQ(err, row.err);
  }
}

// An adapter that joins subscribes INFO_TX and pushes what it is in one burst (device id,
// firmware, then the device type): the push at the end of the burst shows the mode.
TEST(ReadyWait, ADeviceTypePushAtTheEndOfTheConnectBurstShowsTheMode) {
  namespace oi = zv::protocol::ondrel_info;
  SessionRig rig(DeviceMode::NsPro, /*connect=*/false);
  auto wait = [](PeripheralHandle p, std::shared_ptr<testkit::FakeGattServer> gatt) -> asio::awaitable<bool> {
    const auto executor = co_await asio::this_coro::executor;
    auto burst = [gatt] {
      gatt->central_subscribe(zv::ble::constants::info_tx_char_uuid(), true);
      const std::pair<std::uint8_t, core::Bytes> frames[] = {
          {oi::DEVICE_ID_WRITE_REQ, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
          {oi::IMAGE_VER_WRITE_REQ, {1, 2, 3}},
          {oi::DEVICE_TYPE_INFO_WRITE_REQ, {0x02}},
      };
      for (const auto& [type, payload] : frames)
        gatt->central_write(zv::ble::constants::info_rx_char_uuid(), *zv::ble::ondrel::encode_info_frame(type, payload));
    };
    asio::post(executor, std::move(burst));
    co_await wait_ondrel_ready(p, testkit::hang_limit, DeviceMode::NsPro);
    co_return true;
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run_on(rig.io, wait(rig.session.peripheral, rig.gatt));
  const auto out = ::testing::internal::GetCapturedStdout();
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, dim(fmt::format("Waiting up to {}s for Ondrel ready (INFO_TX + nspro)...", testkit::hang_limit.count())) +
                     info("Ondrel ready."));
  EXPECT_EQ(err, "");
}

}  // namespace control_lines_test
}  // namespace zv::cli::commands::ble::session::testing
