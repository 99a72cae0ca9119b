#include <zv/cli/grammar/actionset.hpp>

namespace zv::cli::commands::actionset {

zv::args::Command build_actionset_command(zv::args::Command cmd) { return cmd; }

std::expected<ActionsetArgs, zv::args::ReadError> parse_actionset_command(const zv::args::ArgMatches& m) {
  zv::args::Reader r{m};
  std::string_view name = r.subcommand();
  if (r.error()) return std::unexpected(*r.error());
  return std::unexpected(zv::args::unrecognized_subcommand_error(name));
}

}  // namespace zv::cli::commands::actionset
