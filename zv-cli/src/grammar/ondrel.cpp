#include <zv/cli/grammar/ondrel.hpp>

namespace zv::cli::commands::ondrel {

zv::args::Command build_ondrel_command(zv::args::Command cmd) { return cmd; }

std::expected<OndrelArgs, zv::args::ReadError> parse_ondrel_command(const zv::args::ArgMatches& m) {
  zv::args::Reader r{m};
  std::string_view name = r.subcommand();
  if (r.error()) return std::unexpected(*r.error());
  return std::unexpected(zv::args::unrecognized_subcommand_error(name));
}

}  // namespace zv::cli::commands::ondrel
