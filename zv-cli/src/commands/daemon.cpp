#include <zv/cli/commands/daemon.hpp>

// The command needs the zv_daemon library; until the program links it this file adds nothing.
#if __has_include(<zv/daemon/control.hpp>)

#include <iostream>

#include <zv/cli/output.hpp>
#include <zv/daemon/control.hpp>

namespace zv::cli::commands::daemon {

namespace {
zv::daemon::control::Args convert(const Args& args) {
  namespace c = zv::daemon::control;
  if (const auto* s = std::get_if<Start>(&args)) return c::Start{.detach = s->detach};
  if (std::holds_alternative<Stop>(args)) return c::Stop{};
  if (std::holds_alternative<Status>(args)) return c::Status{};
  if (std::holds_alternative<Restart>(args)) return c::Restart{};
  return c::Socket{};
}
}  // namespace

asio::awaitable<int> run(Args args) {
  zv::daemon::control::Options options;
  options.json_mode = zv::cli::output::json_mode();
  co_return co_await zv::daemon::control::run(convert(args), std::cout, std::cerr, std::move(options));
}

}  // namespace zv::cli::commands::daemon

#endif
