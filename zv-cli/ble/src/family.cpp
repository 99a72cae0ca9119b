#include <zv/cli/ble/family.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/ble/daemon.hpp>
#include <zv/cli/grammar/ble.hpp>

namespace zv::cli::commands::ble {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx) {
  auto args = parse_ble_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  if (auto* d = std::get_if<BleDaemonCommand>(&args->command)) {
    BleDaemonCommand command = std::move(*d);
    co_return co_await daemon::run(std::move(command), ctx);
  }
  co_return ctx.not_available();
}

}  // namespace zv::cli::commands::ble
