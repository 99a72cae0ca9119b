#include <zv/cli/ondrel/family.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/macro/ondrel_macro.hpp>
#include <zv/cli/ondrel/ondrel.hpp>

namespace zv::cli::commands::ondrel {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context&) {
  auto args = parse_ondrel_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  if (auto* m = std::get_if<Macro>(&args->command)) co_return co_await macro_cmd::run(std::move(m->command));
  co_return co_await run(*args);
}

}  // namespace zv::cli::commands::ondrel
