/*
 * Forwards grammar building to the tree builder, and wraps the parsed command in OaArgs or passes
 * its read error on.
 */
#include <zv/cli/grammar/oa.hpp>

namespace zv::cli::commands::oa {

zv::args::Command build_oa_command(zv::args::Command cmd) { return build_oa_tree(std::move(cmd)); }

std::expected<OaArgs, zv::args::ReadError> parse_oa_command(const zv::args::ArgMatches& m) {
  auto c = read_oa_command(m);
  if (!c) return std::unexpected(c.error());
  return OaArgs{std::move(*c)};
}

}  // namespace zv::cli::commands::oa
