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

}  // namespace

Subcommands subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "list", .about = "List discovered Ondrel devices over USB", .run = run_with<run_list>},
      {.word = "connect",
       .about = "Connect to a Ondrel device",
       .grammar = connect_arguments,
       .read = check_with<read_connect>,
       .run = run_with<read_connect, run_connect>},
      {.word = "disconnect",
       .about = "Disconnect from a Ondrel device",
       .grammar = id_arguments,
       .read = check_with<read_disconnect>,
       .run = run_with<read_disconnect, run_disconnect>},
      {.word = "info",
       .about = "Show device info (firmware, state, device type, transport)",
       .grammar = id_arguments,
       .read = check_with<read_info>,
       .run = run_with<read_info, run_info>},
      {.word = "health",
       .about = "Show health metrics (latency, error rate, battery)",
       .grammar = health_arguments,
       .read = check_with<read_health>,
       .run = run_with<read_health, run_health>},
      {.word = "log",
       .about = "Stream CDC-ACM debug logs from the device",
       .grammar = log_arguments,
       .read = check_with<read_log>,
       .run = run_with<read_log, run_log>},
      {.word = "firmware",
       .about = "Show firmware version and check for updates",
       .grammar = id_arguments,
       .read = check_with<read_firmware>,
       .run = run_with<read_firmware, run_firmware>},
      {.word = "capture",
       .about = "Capture USB HID reports from the Ondrel (sniff output to host)",
       .grammar = capture_arguments,
       .read = check_with<read_capture>,
       .run = run_with<read_capture, run_capture>},
      {.word = "status",
       .about = "Query device status via USB control plane",
       .grammar = id_arguments,
       .read = check_with<read_status>,
       .run = run_with<read_status, run_status>},
      {.word = "send",
       .about = "Send a control signal (HID report) via USB control plane",
       .grammar = send_arguments,
       .read = check_with<read_send>,
       .run = run_with<read_send, run_send>},
      {.word = "reboot",
       .about = "Reboot the Ondrel device",
       .grammar = reboot_arguments,
       .read = check_with<read_reboot>,
       .run = run_with<read_reboot, run_reboot>},
      {.word = "capabilities",
       .about = "Show device capabilities (protocol versions, supported signals)",
       .grammar = id_arguments,
       .read = check_with<read_capabilities>,
       .run = run_with<read_capabilities, run_capabilities>},
      {.word = "switch",
       .about = "Switch device type (triggers reboot)",
       .grammar = switch_arguments,
       .read = check_with<read_switch>,
       .run = run_with<read_switch, run_switch>},
      {.word = "pair",
       .about = "Write a BLE session key to pair the Ondrel (triggers reboot)",
       .grammar = pair_arguments,
       .read = check_with<read_pair>,
       .run = run_with<read_pair, run_pair>},
      {.word = "session-key",
       .about = "Read the stored BLE session key from the Ondrel",
       .grammar = id_arguments,
       .read = check_with<read_session_key>,
       .run = run_with<read_session_key, run_session_key>},
      {.word = "dfu-prepare",
       .about = "Prepare Ondrel for BLE DFU (triggers reboot into Peripheral mode)",
       .grammar = id_yes_arguments,
       .read = check_with<read_dfu_prepare>,
       .run = run_with<read_dfu_prepare, run_dfu_prepare>},
      {.word = "role",
       .about = "Switch BLE role (triggers reboot)",
       .grammar = role_arguments,
       .read = check_with<read_role>,
       .run = run_with<read_role, run_role>},
      {.word = "unpair",
       .about = "Unpair Ondrel \xE2\x80\x94 clear session key and reset to Peripheral (triggers reboot)",
       .grammar = id_yes_arguments,
       .read = check_with<read_unpair>,
       .run = run_with<read_unpair, run_unpair>},
      {.word = "dfu",
       .about = "Upload firmware to Ondrel via USB (SMP over ZVOU)",
       .grammar = dfu_arguments,
       .read = check_with<read_dfu>,
       .run = run_with<read_dfu, run_dfu>},
      {.word = "log-stream",
       .about = "Stream firmware logs over USB CDC-ACM (virtual serial port)",
       .grammar = log_stream_arguments,
       .read = check_with<read_log_stream>,
       .run = run_with<read_log_stream, run_log_stream>},
      {.word = "macro", .about = "Ondrel-level macro commands (v0.12.0+)", .below = macro::ondrel_subcommands},
      {.word = "jc2", .about = "JoyCon2 controller management (requires firmware v0.10.0+)", .below = jc2::subcommands},
  };
  return rows;
}

}  // namespace zv::cli::commands::ondrel
