// The `ondrel` commands write in the JSON mode of the context they run in, not in that of another
// context alive in the same process, so that two commands in one process each keep theirs.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>

namespace zv::cli::commands::ondrel {
namespace context_output_test {

using Command = std::function<asio::awaitable<int>(app::Context&)>;

struct Printed {
  int status = -1;
  std::string out;
};

// Runs `command` against one virtual adapter with a context in `json` mode while another context,
// made after it, is in `other_json` mode.
Printed run(const Command& command, bool json, bool other_json) {
  asio::io_context io;
  auto host = std::make_shared<testkit::FakeUsb>();
  host->add_device(std::make_shared<testkit::VirtualUsbAdapter>());
  app::Context ctx(io.get_executor(), json);
  ctx.set_usb(host);
  const app::Context other(io.get_executor(), other_json);
  ::testing::internal::CaptureStdout();
  auto status = core::run_to_end_for(io, command(ctx), testkit::hang_limit);
  return Printed{.status = status.value_or(-1), .out = ::testing::internal::GetCapturedStdout()};
}

// A command with its record (no id: the one adapter), which lives until the command is done.
template <class Record, asio::awaitable<int> (*Run)(const Record&, app::Context&)>
asio::awaitable<int> with_record(app::Context& ctx) {
  const Record record{};
  co_return co_await Run(record, ctx);
}

TEST(OndrelContextOutput, EachCommandFollowsItsOwnContext) {
  const struct {
    const char* why;
    Command command;
    const char* text;  // a line of the text form
    bool document;     // whether the JSON form has one (else it prints nothing)
  } cases[] = {
      {"list", [](app::Context& ctx) { return run_list(ctx); }, "Scanning USB for Ondrel devices...", true},
      {"status of the one adapter", with_record<Status, run_status>, "Auto-detected Ondrel: ZV0001", true},
      {"capabilities", with_record<Capabilities, run_capabilities>, "Ondrel Capabilities:", true},
      {"info", with_record<Info, run_info>, "  Bus ID       : 1-4", false},
      {"health", with_record<Health, run_health>, "USB connection: OK", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A JSON context prints its JSON document, if any, and none of the text form's lines.
    const auto json = run(c.command, true, false);
    EXPECT_EQ(json.status, 0);
    if (c.document)
      EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;
    else
      EXPECT_EQ(json.out, "");
    // A text context prints the text form whole.
    const auto text = run(c.command, false, true);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
    EXPECT_FALSE(nlohmann::json::accept(text.out)) << text.out;
  }
}

}  // namespace context_output_test
}  // namespace zv::cli::commands::ondrel
