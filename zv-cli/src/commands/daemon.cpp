#include <zv/cli/commands/daemon.hpp>


#include <iostream>

#include <zv/cli/output.hpp>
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
  co_return co_await zv::daemon::control::run(convert(args.command), std::cout, std::cerr, std::move(options));
}

}  // namespace zv::cli::commands::daemon

