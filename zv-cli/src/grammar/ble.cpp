#include <zv/cli/grammar/ble.hpp>

namespace zv::cli::commands::ble {

zv::args::Command build_ble_command(zv::args::Command cmd) { return cmd; }

std::expected<BleArgs, zv::args::ReadError> parse_ble_command(const zv::args::ArgMatches& m) {
  zv::args::Reader r{m};
  std::string_view name = r.subcommand();
  if (r.error()) return std::unexpected(*r.error());
  return std::unexpected(zv::args::unrecognized_subcommand_error(name));
}

}  // namespace zv::cli::commands::ble
