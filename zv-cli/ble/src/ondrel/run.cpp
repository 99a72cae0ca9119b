#include <zv/cli/ble/ondrel/commands.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/ble/ondrel/dfu_control.hpp>
#include <zv/cli/ble/ondrel/raw_info.hpp>

namespace zv::cli::commands::ble::ondrel {

asio::awaitable<CmdResult<void>> run(BleOndrelCommand command, app::Context& ctx) {
  if (std::holds_alternative<OndrelBindingList>(command)) co_return co_await binding_list(ctx);
  if (auto* c = std::get_if<OndrelBindAccount>(&command)) co_return co_await bind_account_command(ctx, c->args);
  if (auto* c = std::get_if<OndrelSyncAccount>(&command)) co_return co_await sync_account(ctx, c->args);
  if (auto* c = std::get_if<OndrelUnbindAccount>(&command)) co_return co_await unbind_account(ctx, c->args);
  if (auto* c = std::get_if<OndrelFactoryReset>(&command)) co_return co_await factory_reset(ctx, c->args);
  if (auto* c = std::get_if<OndrelServeAccount>(&command)) co_return co_await serve_account(ctx, c->args);
  if (auto* c = std::get_if<OndrelEnterDfu>(&command)) co_return co_await enter_dfu(ctx, c->args);
  if (auto* c = std::get_if<OndrelDfuStatus>(&command))
    co_return co_await run_dfu_target_action(ctx, c->args, DfuTargetAction::Status);
  if (auto* c = std::get_if<OndrelDfuConfirmImage>(&command))
    co_return co_await run_dfu_target_action(ctx, c->args, DfuTargetAction::ConfirmImage);
  if (auto* c = std::get_if<OndrelDfuReboot>(&command))
    co_return co_await run_dfu_target_action(ctx, c->args, DfuTargetAction::Reboot);
  if (auto* c = std::get_if<OndrelDfuExit>(&command)) co_return co_await dfu_exit(ctx, c->args);
  if (auto* c = std::get_if<OndrelSendCommand>(&command)) co_return co_await send_command(ctx, c->args);
  co_return co_await send_mapping(ctx, std::get<OndrelSendMapping>(command).args);
}

}  // namespace zv::cli::commands::ble::ondrel
