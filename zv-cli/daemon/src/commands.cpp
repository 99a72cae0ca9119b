#include <zv/cli/daemon/commands.hpp>
#include <zv/cli/app/context.hpp>


#include <ostream>

#include <zv/cli/app/output.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/daemon/control.hpp>

namespace zv::cli::commands::daemon {

namespace {
zv::daemon::control::Args convert(const DaemonCommand& args) {
  namespace c = zv::daemon::control;
  if (const auto* s = std::get_if<Start>(&args)) return c::Start{.detach = s->detach};
  if (std::holds_alternative<Stop>(args)) return c::Stop{};
  if (std::holds_alternative<Status>(args)) return c::Status{};
  if (std::holds_alternative<Restart>(args)) return c::Restart{};
  return c::Socket{};
}
}  // namespace

asio::awaitable<int> run(DaemonArgs args) {
  zv::daemon::control::Options options;
  options.json_mode = zv::cli::output::json_mode();
  co_return co_await zv::daemon::control::run(convert(args.command), zv::core::standard_output(),
                                              zv::core::standard_error(), std::move(options));
}

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context&) {
  auto args = parse_daemon_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  co_return co_await run(std::move(*args));
}

}  // namespace zv::cli::commands::daemon

