#include <zv/cli/grammar/ble.hpp>

namespace zv::cli::commands::ble {

zv::args::Command build_ble_command(zv::args::Command cmd) { return build_ble_tree(std::move(cmd)); }

std::expected<BleArgs, zv::args::ReadError> parse_ble_command(const zv::args::ArgMatches& m) {
  auto c = read_ble_tree(m);
  if (!c) return std::unexpected(c.error());
  return BleArgs{std::move(*c)};
}

}  // namespace zv::cli::commands::ble
