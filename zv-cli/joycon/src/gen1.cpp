// `joycon gen1`: first-generation controllers over the system's HID stack.
#include <atomic>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/json.hpp>
#include <zv/core/async_channel.hpp>
#include <zv/device_joycon/gen1.hpp>
#include <zv/device_joycon/link.hpp>

#include "flows.hpp"

namespace zv::cli::commands::joycon {

namespace out = zv::cli::app::output;
namespace g1 = zv::device_joycon::gen1;
namespace link = zv::device_joycon::link;

int gen1_list(HidPtr hid, const out::Sink& sink) {
  const auto list = g1::list_devices(std::move(hid));
  if (sink.json()) {
    core::json::Writer w(core::json::Style::pretty);
    w.begin_array();
    for (const auto& d : list) d.serialize(w);
    w.end_array();
    out::print_json(w);
    return list.empty() ? 1 : 0;
  }
  if (!list.empty()) {
    std::vector<out::Row> rows;
    for (const auto& d : list) rows.push_back({printable(d.name), printable(d.address), d.connected ? "yes" : "no"});
    sink.print_table({"Name", "Address", "Connected"}, rows);
    return 0;
  }
  const Lines lines{false};
  lines.yellow("No paired Joy-Con (Gen 1) devices found.");
  lines.dim("Make sure the Joy-Con is paired in System Settings \u2192 Bluetooth.");
  return 1;
}

namespace {

constexpr auto read_timeout = std::chrono::milliseconds(1000);

// The read loop; it blocks on the device, so it runs off the event loop. `stop` (Ctrl+C) ends
// it after the current wait, with the total, like a reached count.
int read_blocking(const JoyconReadArgs& args, const HidPtr& hid, const std::atomic<bool>& stop, const out::Sink& sink) {
  const Lines lines{sink.json()};
  const bool full = args.mode == "full";
  lines.cyan(fmt::format("Connecting to Joy-Con Gen1{}  (mode={})", args.device ? " [" + *args.device + "]" : "",
                         args.mode));
  lines.dim("Releasing system HID driver \u2014 Joy-Con may blink briefly, then press any button.");
  auto device = g1::open_device(args.device, full, hid);
  if (!device) {
    Lines::error("Connection failed: " + device.error().message());
    return 4;
  }
  if (full) lines.dim("Waiting for first 0x3F report to trigger mode switch to 0x30 + IMU\u2026");
  lines.dim("Press Ctrl-C to stop.\n");
  std::uint32_t counter = 0;
  for (;;) {
    if (stop.load()) {
      lines.dim(fmt::format("\nTotal reports received: {}", counter));
      g1::unsubscribe_input(*device);
      return 0;
    }
    auto packet = g1::read_input_report(*device, read_timeout);
    if (!packet) {
      Lines::error("Read failed: " + packet.error().message());
      g1::unsubscribe_input(*device);
      return 4;
    }
    if (packet->size() < 2 || (*packet)[1] == 0x21) continue;
    const std::uint8_t id = (*packet)[1];
    std::optional<g1::Gen1InputReport> report;
    if (full) {
      if (id == 0x3F) {
        if (device->mode_switched) continue;
        device->mode_switched = true;
        const std::uint8_t full_report[] = {0x30};
        const std::uint8_t imu_on[] = {0x01};
        auto sent = g1::send_subcommand(*device, 0x03, full_report);
        if (sent) sent = g1::send_subcommand(*device, 0x40, imu_on);
        if (!sent) {
          Lines::error("Read failed: " + sent.error().message());
          g1::unsubscribe_input(*device);
          return 4;
        }
        continue;
      }
      if (id != 0x30) continue;
      report = g1::parse_standard_report(*packet);
    } else {
      report = g1::parse_simple_report(*packet);
    }
    if (!report) continue;
    ++counter;
    if (sink.json()) {
      core::json::Writer w;
      report->serialize(w);
      out::print_json(w);
    } else {
      out::write_line_stdout(g1::report_line(*report, counter));
    }
    if (args.count != 0 && counter >= args.count) {
      lines.dim(fmt::format("\nTotal reports received: {}", counter));
      g1::unsubscribe_input(*device);
      return 0;
    }
  }
}

// The loop's own job on the blocking pool; it tells its end through a channel, so that the
// command can still wait for it after Ctrl+C.
template <class F>
asio::awaitable<void> run_job(F job) {
  (void)co_await core::run_blocking(std::move(job));
}

}  // namespace

asio::awaitable<int> gen1_read(JoyconReadArgs args, HidPtr hid, const out::Sink& sink) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [done_tx, done_rx] = core::make_channel<int>(1);
  // The job may outlive the command when it is cancelled: it keeps a copy of the sink.
  auto job = [args = std::move(args), hid = std::move(hid), stop, tx = std::move(done_tx), sink = sink] {
    int status = 4;
    try {
      status = read_blocking(args, hid, *stop, sink);
    } catch (const std::exception& e) {
      Lines::error(std::string("Read failed: ") + e.what());
    }
    (void)tx.send(status);
  };
  auto ex = co_await asio::this_coro::executor;
  link::StreamWaiter waiter(ex, std::nullopt);
  asio::co_spawn(ex, run_job(std::move(job)), asio::detached);
  std::optional<std::expected<int, core::ChannelError>> done;
  auto wait_done = [&done_rx, &done]() -> asio::awaitable<void> { done.emplace(co_await done_rx.recv()); };
  auto first = wait_done();
  const auto end = co_await waiter.race(std::move(first));
  if (end != link::StreamWaiter::RaceEnd::Finished) {
    // Ctrl+C: the loop sees the flag after its current wait (at most a second) and releases
    // the controller.
    stop->store(true);
    auto second = wait_done();
    co_await std::move(second);
  }
  if (!done || !*done) co_return 4;
  co_return **done;
}

}  // namespace zv::cli::commands::joycon
