#include <zv/cli/grammar/actionset.hpp>

namespace zv::cli::commands::actionset {

zv::args::Command build_actionset_command(zv::args::Command cmd) {
  return build_actionset_subcommands(std::move(cmd).group(zv::args::ArgGroup("ActionsetArgs")));
}

std::expected<ActionsetArgs, zv::args::ReadError> parse_actionset_command(const zv::args::ArgMatches& m) {
  auto c = read_actionset_command(m);
  if (!c) return std::unexpected(c.error());
  return ActionsetArgs{std::move(*c)};
}

}  // namespace zv::cli::commands::actionset
