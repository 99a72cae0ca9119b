#include <zv/cli/grammar/joycon_gen2_3rd.hpp>

namespace zv::cli::commands::joycon {

zv::args::Command add_gen2_third_subcommands(zv::args::Command cmd) { return third::add_gen2_third_tree(std::move(cmd)); }

std::expected<Gen2ThirdArgs, zv::args::ReadError> parse_gen2_third_command(const zv::args::ArgMatches& m) {
  auto c = third::read_gen2_third_tree(m);
  if (!c) return std::unexpected(c.error());
  return Gen2ThirdArgs{std::move(*c)};
}

}  // namespace zv::cli::commands::joycon
