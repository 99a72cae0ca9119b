#include <zv/cli/grammar/joycon_gen2_3rd.hpp>

namespace zv::cli::commands::joycon {

zv::args::Command add_gen2_third_subcommands(zv::args::Command cmd) { return cmd; }

std::expected<Gen2ThirdArgs, zv::args::ReadError> parse_gen2_third_command(const zv::args::ArgMatches& m) {
  zv::args::Reader r{m};
  std::string_view name = r.subcommand();
  if (r.error()) return std::unexpected(*r.error());
  return std::unexpected(zv::args::unrecognized_subcommand_error(name));
}

}  // namespace zv::cli::commands::joycon
