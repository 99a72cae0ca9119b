// `joycon gen1`: first-generation controllers over the system's HID stack.
#include <fmt/format.h>

#include <zv/cli/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/json.hpp>
#include <zv/device_joycon/gen1.hpp>

#include "flows.hpp"

namespace zv::cli::commands::joycon {

namespace out = zv::cli::output;
namespace g1 = zv::device_joycon::gen1;

int gen1_list() {
  const auto list = g1::list_devices();
  if (out::json_mode()) {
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
    out::print_table({"Name", "Address", "Connected"}, rows);
    return 0;
  }
  const Lines lines{false};
  lines.yellow("No paired Joy-Con (Gen 1) devices found.");
  lines.dim("Make sure the Joy-Con is paired in System Settings \u2192 Bluetooth.");
  return 1;
}

namespace {

constexpr auto read_timeout = std::chrono::milliseconds(1000);

// The read loop; it blocks on the device, so it runs off the event loop.
int read_blocking(const JoyconReadArgs& args) {
  const Lines lines{out::json_mode()};
  const bool full = args.mode == "full";
  lines.cyan(fmt::format("Connecting to Joy-Con Gen1{}  (mode={})", args.device ? " [" + *args.device + "]" : "",
                         args.mode));
  lines.dim("Releasing system HID driver \u2014 Joy-Con may blink briefly, then press any button.");
  auto device = g1::open_device(args.device, full);
  if (!device) {
    Lines::error("Connection failed: " + device.error().message());
    return 4;
  }
  if (full) lines.dim("Waiting for first 0x3F report to trigger mode switch to 0x30 + IMU\u2026");
  lines.dim("Press Ctrl-C to stop.\n");
  std::uint32_t counter = 0;
  for (;;) {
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
    if (out::json_mode()) {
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

}  // namespace

asio::awaitable<int> gen1_read(JoyconReadArgs args) {
  auto job = [args = std::move(args)] { return read_blocking(args); };
  auto r = co_await core::run_blocking(std::move(job));
  if (!r) {
    Lines::error("Read failed: " + r.error().message());
    co_return 4;
  }
  co_return *r;
}

}  // namespace zv::cli::commands::joycon
