// The `ondrel` commands that ask before they change the adapter (reboot, switch, dfu-prepare,
// unpair, dfu): JSON mode never answers the question for the user. Without --yes they refuse
// with a JSON error naming --yes before the adapter is opened; with --yes they go ahead. On a
// terminal, a signal at the question ends the command there, through its own end.

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/console_terminal.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>

#include "../../tests/spine/temp_dir.hpp"
#include "firmware_package.hpp"

namespace zv::cli::commands::ondrel {
namespace confirmation_test {

using nlohmann::json;
using Command = std::function<asio::awaitable<int>(app::Context&, bool yes)>;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs `command` in JSON mode against one virtual adapter.
Outcome run_in_json(const Command& command, bool yes, const std::shared_ptr<testkit::VirtualUsbAdapter>& adapter) {
  asio::io_context io;
  auto host = std::make_shared<testkit::FakeUsb>();
  host->add_device(adapter);
  app::Context ctx(io.get_executor(), true);
  ctx.set_usb(host);
  ::testing::internal::CaptureStdout();
  auto status = core::run_to_end_for(io, command(ctx, yes), testkit::hang_limit);
  return Outcome{.status = status.value_or(-1), .out = ::testing::internal::GetCapturedStdout()};
}

// The command with its record, which lives until the command is done.
template <class Record, asio::awaitable<int> (*Run)(const Record&, app::Context&)>
Command with(Record record) {
  return [record](app::Context& ctx, bool yes) -> asio::awaitable<int> {
    Record r = record;
    r.yes = yes;
    co_return co_await Run(r, ctx);
  };
}

// A firmware package for `dfu`.
struct OndrelConfirmation : ::testing::Test {
  OndrelConfirmation() { zv::cli::testing::write_package(package, testkit::make_mcuboot_image(200)); }
  zv::cli::testing::TempDir dir;
  const std::filesystem::path package = dir.path() / "fw.zip";
};

TEST_F(OndrelConfirmation, JsonModeRefusesWithoutYesAndGoesAheadWithIt) {
  const struct {
    const char* word;
    Command command;
    const char* action;
  } cases[] = {
      {"reboot", with<Reboot, run_reboot>({.id = "ZV0001"}), "reboot the Ondrel"},
      {"switch", with<Switch, run_switch>({.id = "ZV0001", .device_type = "nspro"}), "switch the Ondrel's device type"},
      {"dfu-prepare", with<DfuPrepare, run_dfu_prepare>({.id = "ZV0001"}), "reboot the Ondrel into DFU mode"},
      {"unpair", with<Unpair, run_unpair>({.id = "ZV0001"}), "unpair the Ondrel"},
      {"dfu", with<Dfu, run_dfu>({.id = "ZV0001", .firmware = package.string()}), "flash the Ondrel's firmware"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto adapter = std::make_shared<testkit::VirtualUsbAdapter>();
    adapter->set_session_key(0x1122334455667788);
    const auto refused = run_in_json(c.command, false, adapter);
    EXPECT_EQ(refused.status, 1);
    ASSERT_TRUE(json::accept(refused.out)) << refused.out;
    EXPECT_EQ(
        json::parse(refused.out),
        (json{{"message", std::string("confirmation required: pass --yes to ") + c.action}, {"result", "error"}}));
    EXPECT_EQ(adapter->opens(), 0) << "the adapter is not even opened";
    EXPECT_TRUE(adapter->requests().empty());
    EXPECT_EQ(adapter->session_key(), 0x1122334455667788u);

    const auto done = run_in_json(c.command, true, adapter);
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_FALSE(adapter->requests().empty()) << "--yes goes ahead in JSON mode";
  }
}

// A signal at "Continue? [y/N] " on the terminal: the command ends as the signal ends a program,
// through its own end (the watchdog, which would end it a clean-up bound after the signal
// instead, has nothing to do), says nothing more (not even "Aborted.") and sends the adapter
// nothing after the question.
TEST_F(OndrelConfirmation, ASignalAtTheQuestionEndsTheCommandThereAndTouchesNothing) {
  const struct {
    const char* word;
    Command command;
    const char* said_last;  // the end of the last line before the question
  } cases[] = {
      {"reboot", with<Reboot, run_reboot>({.id = "ZV0001"}), "re-enumerate on the USB bus."},
      {"unpair", with<Unpair, run_unpair>({.id = "ZV0001"}), "reboot after unpairing."},
      // Asked with the adapter's channel open: its image slots were read first.
      {"dfu", with<Dfu, run_dfu>({.id = "ZV0001", .firmware = package.string()}), "skip this prompt."},
  };
  for (const auto& c : cases) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.word) + ", signal " + std::to_string(sig));
      auto adapter = std::make_shared<testkit::VirtualUsbAdapter>();
      adapter->set_session_key(0x1122334455667788);
      asio::io_context io;
      auto host = std::make_shared<testkit::FakeUsb>();
      host->add_device(adapter);
      app::Context ctx(io.get_executor(), false);
      ctx.set_usb(host);
      std::size_t requests_at_question = 0;
      ::testing::internal::CaptureStdout();
      // The program's own clean-up bound (1 s), after which the watchdog would end the process.
      const auto run =
          testkit::stop_at_question(io, c.command(ctx, false), "Continue? [y/N] ", sig, std::chrono::seconds(1),
                                    [&] { requests_at_question = adapter->requests().size(); });
      const auto out = ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(run.asked) << run.screen << out;
      EXPECT_EQ(run.status, 128 + sig) << run.screen;
      EXPECT_EQ(run.left_with, 0) << "the watchdog had to end the command";
      EXPECT_TRUE(out.ends_with(std::string(c.said_last) + "\x1b[0m\n")) << out;
      EXPECT_EQ(out.find("Aborted."), std::string::npos) << out;
      EXPECT_EQ(adapter->requests().size(), requests_at_question) << "nothing sent after the question";
      EXPECT_EQ(adapter->reboots(), 0);
      EXPECT_EQ(adapter->session_key(), 0x1122334455667788u);
    }
  }
}

}  // namespace confirmation_test
}  // namespace zv::cli::commands::ondrel
