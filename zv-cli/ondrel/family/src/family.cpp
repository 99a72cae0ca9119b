#include <zv/cli/ondrel/family.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/macro/ondrel_macro.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/platform/usb.hpp>

namespace zv::cli::commands::ondrel {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx) {
  auto args = parse_ondrel_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  // The USB host is chosen here, once, and every subcommand looks for the adapter on it.
  const auto host = ctx.usb();
  if (auto* m = std::get_if<Macro>(&args->command))
    co_return co_await macro_cmd::run(*host, std::move(m->command), ctx.out());
  co_return co_await run(*host, *args);
}

}  // namespace zv::cli::commands::ondrel
