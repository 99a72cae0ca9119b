#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/ble/control.hpp>
#include <zv/cli/ble/handshake.hpp>
#include <zv/cli/ble_link/ondrel/link.hpp>
#include <zv/cli/ble_link/target.hpp>
#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/core/async.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/virtual_control_responder.hpp>

#include "ble_fixture.hpp"

namespace zv::cli::commands::ble {
namespace control_test {

namespace oi = zv::protocol::ondrel_info;
using nlohmann::json;
using testing::BleCommandTest;

const std::string key = "0a00ff0102030405";

// One `ble control` word with its record, as its row runs it on a context.
using Word = std::function<asio::awaitable<link::CmdResult<void>>(app::Context&)>;
Word status_word(ControlWaitArgs a) {
  return [a](app::Context& ctx) { return control::status(ctx, a); };
}
Word capabilities_word(ControlWaitArgs a) {
  static constexpr const control::InfoQuery& query =
      control::info_query_of<oi::OndrelCapabilitiesAck, oi::ONDREL_CAPABILITIES_REQ, oi::ONDREL_CAPABILITIES_ACK,
                             printers::ble_capabilities_line, printers::ble_capabilities_json>;
  return [a](app::Context& ctx) { return control::info_query(ctx, a, query); };
}
Word mode_word(ControlWaitArgs a) {
  return [a](app::Context& ctx) { return control::mode(ctx, a); };
}
Word reboot_word(ControlRebootArgs a) {
  return [a](app::Context& ctx) { return control::reboot(ctx, a); };
}

class ControlTest : public BleCommandTest {
 protected:
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<zv::testkit::FakeGattServer> server =
      std::dynamic_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  std::shared_ptr<zv::testkit::VirtualControlResponder> adapter =
      std::make_shared<zv::testkit::VirtualControlResponder>(server, io.get_executor());

  testing::Output query(const Word& word, bool json) {
    adapter->connect_when_advertising();
    return run([&] { return word(context(ble, json)); });
  }
};

TEST_F(ControlTest, StatusWithUsbPartInTextAndJson) {
  ASSERT_TRUE(server);
  const core::Bytes payload{0, 2, 0, 7, 2, 0x11, 1, 1, 3, 0x40, 0, 7, 2, 0x81, 0xfe, 0xff};
  adapter->answers[0x09] = {{0x8d, payload}};
  auto text = query(status_word({std::nullopt, key, 2}), false);
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_NE(text.out.find("BLE status: mode=nspro fw=0.7.2 ble_state=0x11 jc2_connected_count=1 usb_ready=ready "
                          "usb_stage=hid_ready usb_flags=0x40 usb_status=ok usb_code=USB_NSPRO_HOST_UNCONFIRMED "
                          "signal=nspro endpoint=0x81 errno=-2"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Sent INFO_TX 0x09, waiting for 0x8d ACK…"), std::string::npos);

  auto as_json = query(status_word({std::nullopt, key, 2}), true);
  ASSERT_TRUE(as_json.ok) << as_json.error;
  EXPECT_EQ(as_json.out.find("Advertising"), std::string::npos) << "JSON mode prints the line alone";
  auto v = json::parse(as_json.out);
  EXPECT_EQ(v["usb_input"]["errno"], -2);
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(as_json.out.back(), '\n');
  EXPECT_EQ(as_json.out.find(' '), std::string::npos) << "one compact line";
}

TEST_F(ControlTest, ShortRefusedAndMissingAnswers) {
  struct Case {
    const char* why;
    Word command;
    std::optional<zv::testkit::VirtualControlResponder::Answer> answer;
    std::uint8_t request;
    const char* error;
  };
  const Case cases[] = {
      {"a short status",
       status_word({std::nullopt, key, 2}),
       {{0x8d, {0, 1}}},
       0x09,
       "short OndrelStatusAck payload: 0001"},
      {"a short capability answer",
       capabilities_word({std::nullopt, key, 2}),
       {{0x8e, {0}}},
       0x0a,
       "short OndrelCapabilitiesAck payload: 00"},
      {"a mode query the adapter refuses",
       mode_word({std::nullopt, key, 2}),
       {{0x84, {3, 1}}},
       0x04,
       "Ondrel answered with status=0x03"},
      {"a refused reboot",
       reboot_word({std::nullopt, key, 5, 2}),
       {{0x88, {1}}},
       0x08,
       "Ondrel refused the reboot (status=0x01)"},
      {"an empty reboot answer counts as status 255",
       reboot_word({std::nullopt, key, 0, 2}),
       {{0x88, {}}},
       0x08,
       "Ondrel refused the reboot (status=0xff)"},
      {"no answer at all", mode_word({std::nullopt, key, 1}), std::nullopt, 0x04, "timeout waiting for BLE ACK 0x84"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    adapter->answers.clear();
    if (c.answer) adapter->answers[c.request] = {*c.answer};
    auto r = query(c.command, false);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(server->published()) << "the command stopped its peripheral";
    EXPECT_FALSE(server->advertising());
  }
  ASSERT_FALSE(adapter->requests().empty());
  EXPECT_EQ(adapter->requests()[3], (core::Bytes{0x08, 1, 5})) << "the reboot request carries its delay";
}

TEST_F(ControlTest, CapabilitiesAndAcceptedReboot) {
  adapter->answers[0x0a] = {{0x8e, {0, 1, 3, 0xf4, 0x01, 0x0e, 0x00, 0x04}}};
  auto caps = query(capabilities_word({std::nullopt, key, 2}), true);
  ASSERT_TRUE(caps.ok) << caps.error;
  auto v = json::parse(caps.out);
  EXPECT_EQ(v["max_frame_size"], 500);
  EXPECT_EQ(v["log_ring_capacity"], 1024);
  EXPECT_EQ(v["supports_kbm"], true);
  EXPECT_EQ(v["supports_xbox360"], true);
  adapter->answers[0x08] = {{0x88, {0}}};
  auto reboot = query(reboot_word({std::nullopt, key, 0, 2}), false);
  ASSERT_TRUE(reboot.ok) << reboot.error;
  EXPECT_NE(reboot.out.find("BLE reboot accepted. Ondrel will disconnect and reboot."), std::string::npos);
}

TEST_F(ControlTest, ModeSwitchOutcomes) {
  using Answer = zv::testkit::VirtualControlResponder::Answer;
  struct Case {
    const char* why;
    std::vector<Answer> answer;
    bool ok;
    const char* note;
  };
  const Case cases[] = {
      {"a reboot request ends the switch even without an acknowledgement", {{0x05, {2}}}, true, "ack+reboot"},
      {"an acknowledgement and then silence", {{0x83, {0}}}, true, "disconnect-after-ack"},
      {"no acknowledgement is a failure", {}, false, "timeout"},
      {"a refused switch is a failure", {{0x83, {1}}}, false, "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    adapter->hello = Answer{0x8d, {0, 1, 0, 7, 2, 0, 0}};
    adapter->answers.clear();
    if (!c.answer.empty()) adapter->answers[0x03] = c.answer;
    adapter->connect_when_advertising();
    auto r = run([&] { return mode::set_local(context(ble, true), ModeSetArgs{"NSPro", std::nullopt, key, 1}); });
    EXPECT_EQ(r.ok, c.ok) << r.error;
    auto v = json::parse(r.out);
    EXPECT_EQ(v["note"], c.note);
    EXPECT_EQ(v["mode"], "nspro");
    EXPECT_EQ(v["ok"], c.ok);
  }
  EXPECT_EQ(adapter->requests().back(), (core::Bytes{0x03, 0x01, 0x02}));
}

TEST_F(ControlTest, ModeSwitchWithoutTheAdapter) {
  auto unknown = run([&] { return mode::set_local(context(ble, false), ModeSetArgs{"xbox", std::nullopt, key, 0}); });
  EXPECT_EQ(unknown.error, "unknown device mode: xbox");
  auto absent = run([&] { return mode::set_local(context(ble, false), ModeSetArgs{"kbm", std::nullopt, key, 0}); });
  EXPECT_EQ(absent.error, "Ondrel did not connect within 0s (keep Ondrel powered and in range)");
}

// The host scope of the one-shot commands stops its peripheral whichever way the body ends.
TEST_F(ControlTest, HostScopeStopsOnEveryPath) {
  enum class Ending { error, exception, cancelled };
  struct Case {
    const char* why;
    Ending ending;
  };
  const Case cases[] = {
      {"the body fails", Ending::error},
      {"the body throws", Ending::exception},
      {"the command is cancelled while the body waits", Ending::cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::cancellation_signal cancel;
    bool was_published = false;
    const link::HostBody body =
        [&](const zv::ble::peripheral_host::PeripheralHandle&) -> asio::awaitable<link::CmdResult<void>> {
      was_published = server->published();
      if (c.ending == Ending::exception) throw std::runtime_error("body broke");
      if (c.ending == Ending::cancelled) {
        asio::post(io, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
        asio::steady_timer forever(io, std::chrono::hours(1));
        (void)co_await forever.async_wait(core::use_nothrow);
      }
      co_return std::unexpected(link::plain("body failed"));
    };
    std::optional<link::CmdResult<void>> result;
    std::exception_ptr thrown;
    io.restart();
    const zv::ble::peripheral::PeripheralConfig config{.local_name = "scope"};
    asio::co_spawn(io, link::with_host(ble, config, body),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, link::CmdResult<void> r) {
                     thrown = e;
                     result = std::move(r);
                   }));
    io.run();
    EXPECT_TRUE(was_published) << "the body ran on a started peripheral";
    EXPECT_FALSE(server->published()) << "stopped";
    EXPECT_FALSE(server->advertising());
    EXPECT_EQ(static_cast<bool>(thrown), c.ending == Ending::exception) << "an exception goes on after the stop";
    if (c.ending != Ending::exception) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->error().message, "body failed");
    }
  }
}

// The binding link's identity wait keeps its peripheral only once the adapter has identified
// itself: a wait that times out or is cancelled stops what it started.
TEST_F(ControlTest, IdentityWaitStopsItsPeripheralUnlessItSucceeds) {
  const auto service = *core::Uuid::parse("0000fe00-0000-1000-8000-00805f9b34fb");
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "the command is cancelled while it waits" : "the wait times out");
    asio::cancellation_signal cancel;
    std::optional<link::CmdResult<link::OndrelLink>> result;
    std::exception_ptr thrown;
    bool was_advertising = false;
    io.restart();
    asio::co_spawn(io, link::wait_for_ondrel_identity(ble, service, std::nullopt, cancelled ? 3600 : 0, true),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, link::CmdResult<link::OndrelLink> r) {
                     thrown = e;
                     result = std::move(r);
                   }));
    if (cancelled) {
      // Cancel once the peripheral advertises, each look a turn of the loop.
      std::function<void()> look = [&] {
        if (result || thrown) return;
        if (server->advertising()) {
          was_advertising = true;
          cancel.emit(asio::cancellation_type::terminal);
          return;
        }
        asio::post(io, look);
      };
      asio::post(io, look);
    }
    io.run();
    if (cancelled) {
      EXPECT_TRUE(was_advertising);
    }
    ASSERT_TRUE(result || thrown);
    if (result) {
      EXPECT_FALSE(*result) << "no identity came";
    }
    EXPECT_FALSE(server->published()) << "stopped";
    EXPECT_FALSE(server->advertising());
  }
}

TEST(ControlLines, ModeNamesOutsideTheTableAreUnknown) {
  EXPECT_EQ(control::describe_mode({0, 9}, false).value(), "BLE mode: unknown");
  EXPECT_EQ(control::describe_status({0, 1, 1, 2, 3, 0, 0}, false).value(),
            "BLE status: mode=kbm fw=1.2.3 ble_state=0x00 jc2_connected_count=0");
}

}  // namespace control_test
}  // namespace zv::cli::commands::ble
