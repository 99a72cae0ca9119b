#include <zv/cli/ble/ondrel/commands.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/ble/finished.hpp>
#include <zv/cli/ble/ondrel/raw_info.hpp>
#include <zv/cli/ble_link/ondrel/dfu_control.hpp>

namespace zv::cli::commands::ble::ondrel {
namespace {

using app::Context;
using app::Subcommand;
using app::Subcommands;

asio::awaitable<int> run_binding_list(Context& ctx) { co_return finish(co_await binding_list(ctx)); }

template <link::DfuTargetAction Action>
asio::awaitable<link::CmdResult<void>> dfu_target(Context& ctx, OndrelDfuControlArgs a) {
  return link::run_dfu_target_action(ctx, std::move(a), Action);
}

}  // namespace

Subcommands subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "binding-list",
       .about = "List Ondrel relationships owned by the logged-in account",
       .run = run_with<run_binding_list>},
      {.word = "bind-account",
       .about = "Bind a nearby Ondrel through the fixed setup UUID, apply the cloud snapshot, then reboot it",
       .grammar = ondrel_connect_arguments,
       .read = check_with<read_ondrel_connect>,
       .run = run_with<read_ondrel_connect, finished<bind_account_command, OndrelBindingConnectArgs>>},
      {.word = "sync-account",
       .about = "Reconcile a nearby Ondrel with the authoritative cloud snapshot",
       .grammar = ondrel_connect_arguments,
       .read = check_with<read_ondrel_connect>,
       .run = run_with<read_ondrel_connect, finished<sync_account, OndrelBindingConnectArgs>>},
      {.word = "unbind-account",
       .about = "Remove this account's relationship and synchronize the Ondrel",
       .grammar = ondrel_unbind_arguments,
       .read = check_with<read_ondrel_unbind>,
       .run = run_with<read_ondrel_unbind, finished<unbind_account, OndrelBindingMutationArgs>>},
      {.word = "factory-reset",
       .about = "Clear every relationship. Any logged-in user physically near the Ondrel may do this",
       .grammar = ondrel_factory_reset_arguments,
       .read = check_with<read_ondrel_factory_reset>,
       .run = run_with<read_ondrel_factory_reset, finished<factory_reset, OndrelFactoryResetArgs>>},
      {.word = "serve-account",
       .about = "Advertise this account's relationship UUID and authorize one runtime session",
       .grammar = ondrel_serve_arguments,
       .read = check_with<read_ondrel_serve>,
       .run = run_with<read_ondrel_serve, finished<serve_account, OndrelServeArgs>>},
      {.word = "enter-dfu",
       .about = "Synchronize cloud state, then enter persistent Peripheral DFU mode",
       .grammar = ondrel_enter_dfu_arguments,
       .read = check_with<read_ondrel_enter_dfu>,
       .run = run_with<read_ondrel_enter_dfu, finished<link::enter_dfu, OndrelDfuEnterArgs>>},
      {.word = "dfu-status",
       .about = "Query persistent Peripheral-mode DFU state",
       .grammar = ondrel_dfu_control_arguments,
       .read = check_with<read_ondrel_dfu_control>,
       .run = run_with<read_ondrel_dfu_control, finished<dfu_target<link::DfuTargetAction::Status>, OndrelDfuControlArgs>>},
      {.word = "dfu-confirm-image",
       .about = "Confirm the running MCUboot image while remaining in Peripheral mode",
       .grammar = ondrel_dfu_control_arguments,
       .read = check_with<read_ondrel_dfu_control>,
       .run = run_with<read_ondrel_dfu_control,
                       finished<dfu_target<link::DfuTargetAction::ConfirmImage>, OndrelDfuControlArgs>>},
      {.word = "dfu-reboot",
       .about = "Reboot while remaining in persistent Peripheral mode",
       .grammar = ondrel_dfu_control_arguments,
       .read = check_with<read_ondrel_dfu_control>,
       .run = run_with<read_ondrel_dfu_control, finished<dfu_target<link::DfuTargetAction::Reboot>, OndrelDfuControlArgs>>},
      {.word = "dfu-exit",
       .about = "Leave DFU and reboot to Central mode after an explicit outcome",
       .grammar = ondrel_dfu_exit_arguments,
       .read = check_with<read_ondrel_dfu_exit>,
       .run = run_with<read_ondrel_dfu_exit, finished<link::dfu_exit, OndrelDfuExitArgs>>},
      {.word = "send-command",
       .about = "Send an arbitrary INFO_TX packet",
       .grammar = ondrel_send_command_arguments,
       .read = check_with<read_ondrel_send_command>,
       .run = run_with<read_ondrel_send_command, finished<send_command, OndrelSendCommandArgs>>},
      {.word = "send-mapping",
       .about = "Attempt the legacy raw JC2 mapping write diagnostic over BLE. DEPRECATED: use `ble jc2 "
                "read-mapping|write-mapping|set-mapping` or the iOS INFO JC2 control path for authoritative BLE "
                "mapping. This command sends the old 0x20 frame and does not represent the production mapping "
                "write path",
       .grammar = ondrel_send_mapping_arguments,
       .read = check_with<read_ondrel_send_mapping>,
       .run = run_with<read_ondrel_send_mapping, finished<send_mapping, OndrelSendMappingArgs>>},
  };
  return rows;
}

}  // namespace zv::cli::commands::ble::ondrel
