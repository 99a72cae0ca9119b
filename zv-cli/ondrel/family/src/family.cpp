#include <zv/cli/ondrel/family.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/macro/ondrel_macro.hpp>
#include <zv/cli/ondrel/jc2.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/platform/usb.hpp>

namespace zv::cli::commands::ondrel {
namespace {

using app::Context;
using app::Subcommand;
using app::Subcommands;

// Every word looks for the adapter on the USB host of the context, chosen once per run.
template <class Record, asio::awaitable<int> (*Run)(platform::usb::Backend&, const Record&)>
asio::awaitable<int> on_host(const Record& a, Context& ctx) {
  const auto host = ctx.usb();
  co_return co_await Run(*host, a);
}

asio::awaitable<int> list_on_host(Context& ctx) {
  const auto host = ctx.usb();
  co_return co_await run_list(*host);
}

asio::awaitable<int> run_jc2(const OndrelJc2Command& c, Context& ctx) {
  const auto host = ctx.usb();
  co_return co_await jc2::run(*host, c);
}

}  // namespace

Subcommands subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "list", .about = "List discovered Ondrel devices over USB", .run = run_with<list_on_host>},
      {.word = "connect",
       .about = "Connect to a Ondrel device",
       .grammar = connect_arguments,
       .read = check_with<read_connect>,
       .run = run_with<read_connect, on_host<Connect, run_connect>>},
      {.word = "disconnect",
       .about = "Disconnect from a Ondrel device",
       .grammar = id_arguments,
       .read = check_with<read_disconnect>,
       .run = run_with<read_disconnect, on_host<Disconnect, run_disconnect>>},
      {.word = "info",
       .about = "Show device info (firmware, state, device type, transport)",
       .grammar = id_arguments,
       .read = check_with<read_info>,
       .run = run_with<read_info, on_host<Info, run_info>>},
      {.word = "health",
       .about = "Show health metrics (latency, error rate, battery)",
       .grammar = health_arguments,
       .read = check_with<read_health>,
       .run = run_with<read_health, on_host<Health, run_health>>},
      {.word = "log",
       .about = "Stream CDC-ACM debug logs from the device",
       .grammar = log_arguments,
       .read = check_with<read_log>,
       .run = run_with<read_log, on_host<Log, run_log>>},
      {.word = "firmware",
       .about = "Show firmware version and check for updates",
       .grammar = id_arguments,
       .read = check_with<read_firmware>,
       .run = run_with<read_firmware, on_host<Firmware, run_firmware>>},
      {.word = "capture",
       .about = "Capture USB HID reports from the Ondrel (sniff output to host)",
       .grammar = capture_arguments,
       .read = check_with<read_capture>,
       .run = run_with<read_capture, on_host<Capture, run_capture>>},
      {.word = "status",
       .about = "Query device status via USB control plane",
       .grammar = id_arguments,
       .read = check_with<read_status>,
       .run = run_with<read_status, on_host<Status, run_status>>},
      {.word = "send",
       .about = "Send a control signal (HID report) via USB control plane",
       .grammar = send_arguments,
       .read = check_with<read_send>,
       .run = run_with<read_send, on_host<Send, run_send>>},
      {.word = "reboot",
       .about = "Reboot the Ondrel device",
       .grammar = reboot_arguments,
       .read = check_with<read_reboot>,
       .run = run_with<read_reboot, on_host<Reboot, run_reboot>>},
      {.word = "capabilities",
       .about = "Show device capabilities (protocol versions, supported signals)",
       .grammar = id_arguments,
       .read = check_with<read_capabilities>,
       .run = run_with<read_capabilities, on_host<Capabilities, run_capabilities>>},
      {.word = "switch",
       .about = "Switch device type (triggers reboot)",
       .grammar = switch_arguments,
       .read = check_with<read_switch>,
       .run = run_with<read_switch, on_host<Switch, run_switch>>},
      {.word = "pair",
       .about = "Write a BLE session key to pair the Ondrel (triggers reboot)",
       .grammar = pair_arguments,
       .read = check_with<read_pair>,
       .run = run_with<read_pair, on_host<Pair, run_pair>>},
      {.word = "session-key",
       .about = "Read the stored BLE session key from the Ondrel",
       .grammar = id_arguments,
       .read = check_with<read_session_key>,
       .run = run_with<read_session_key, on_host<SessionKey, run_session_key>>},
      {.word = "dfu-prepare",
       .about = "Prepare Ondrel for BLE DFU (triggers reboot into Peripheral mode)",
       .grammar = id_yes_arguments,
       .read = check_with<read_dfu_prepare>,
       .run = run_with<read_dfu_prepare, on_host<DfuPrepare, run_dfu_prepare>>},
      {.word = "role",
       .about = "Switch BLE role (triggers reboot)",
       .grammar = role_arguments,
       .read = check_with<read_role>,
       .run = run_with<read_role, on_host<Role, run_role>>},
      {.word = "unpair",
       .about = "Unpair Ondrel \xE2\x80\x94 clear session key and reset to Peripheral (triggers reboot)",
       .grammar = id_yes_arguments,
       .read = check_with<read_unpair>,
       .run = run_with<read_unpair, on_host<Unpair, run_unpair>>},
      {.word = "dfu",
       .about = "Upload firmware to Ondrel via USB (SMP over ZVOU)",
       .grammar = dfu_arguments,
       .read = check_with<read_dfu>,
       .run = run_with<read_dfu, on_host<Dfu, run_dfu>>},
      {.word = "log-stream",
       .about = "Stream firmware logs over USB CDC-ACM (virtual serial port)",
       .grammar = log_stream_arguments,
       .read = check_with<read_log_stream>,
       .run = run_with<read_log_stream, run_log_stream>},
      {.word = "macro",
       .about = "Ondrel-level macro commands (v0.12.0+)",
       .below = macro_cmd::subcommands},
      {.word = "jc2",
       .about = "JoyCon2 controller management (requires firmware v0.10.0+)",
       .grammar = jc2_arguments,
       .read = check_with<read_ondrel_jc2>,
       .run = run_with<read_ondrel_jc2, run_jc2>},
  };
  return rows;
}

}  // namespace zv::cli::commands::ondrel
