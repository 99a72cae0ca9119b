#include <zv/cli/grammar/ondrel.hpp>

namespace zv::cli::commands::ondrel {

zv::args::Command build_ondrel_command(zv::args::Command cmd) {
  return add_ondrel_subcommands(std::move(cmd).group(zv::args::ArgGroup("OndrelArgs")));
}

std::expected<OndrelArgs, zv::args::ReadError> parse_ondrel_command(const zv::args::ArgMatches& m) {
  auto c = read_ondrel_command(m);
  if (!c) return std::unexpected(c.error());
  return OndrelArgs{std::move(*c)};
}

}  // namespace zv::cli::commands::ondrel
