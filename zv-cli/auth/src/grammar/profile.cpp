#include <zv/cli/grammar/profile.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::profile {

using namespace zv::cli::grammar_detail;

Command build_profile_command(Command cmd) {
  return std::move(cmd).subcommand(sub("username", "Change your display username")
                                       .group(ArgGroup("Username").arg("name"))
                                       .arg(Arg::positional("name").required(true).help("New username to set")));
}

std::expected<ProfileCommand, zv::args::ReadError> parse_profile_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  if (name != "username") return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  zv::args::Reader r{m.subcommand_matches()};
  Username u{.name = r.get<std::string>("name")};
  return finish(r, ProfileCommand{std::move(u)});
}

}  // namespace zv::cli::commands::profile
