#include <zv/cli/daemon/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::daemon {

using namespace zv::cli::app::grammar_kit;

Command start_arguments(Command start) {
  return std::move(start).arg(Arg::flag("detach").help("Run as a background service"));
}

std::expected<Start, ReadError> read_start(const ArgMatches& start) {
  Reader r{start};
  return finish(r, Start{.detach = r.get<bool>("detach")});
}

}  // namespace zv::cli::commands::daemon
