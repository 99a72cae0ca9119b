#include <zv/cli/grammar/oa.hpp>

namespace zv::cli::commands::oa {

zv::args::Command build_oa_command(zv::args::Command cmd) { return cmd; }

std::expected<OaArgs, zv::args::ReadError> parse_oa_command(const zv::args::ArgMatches& m) {
  zv::args::Reader r{m};
  std::string_view name = r.subcommand();
  if (r.error()) return std::unexpected(*r.error());
  return std::unexpected(zv::args::unrecognized_subcommand_error(name));
}

}  // namespace zv::cli::commands::oa
