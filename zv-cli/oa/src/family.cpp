#include <zv/cli/oa/family.hpp>

#include <zv/cli/grammar/oa.hpp>
#include <zv/cli/oa/oa.hpp>

namespace zv::cli::commands::oa {

// Every subcommand reads the configuration afresh at each access check (a second check sees the
// token the first refreshed), so the context's store is not used here.
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context&) {
  auto args = parse_oa_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  OaArgs record = std::move(*args);
  co_return co_await run_oa(std::move(record));
}

}  // namespace zv::cli::commands::oa
