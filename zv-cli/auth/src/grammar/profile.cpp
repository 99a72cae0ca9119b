/*
 * Declares one required positional, `name`, and reads it back into the record; the two functions
 * must agree on that string, since the lookup goes by it.
 */
#include <zv/cli/auth/grammar/profile.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::auth::profile {

using namespace zv::cli::app::grammar_kit;

Command username_arguments(Command username) {
  return std::move(username).arg(Arg::positional("name").required(true).help("New username to set"));
}

std::expected<Username, ReadError> read_username(const ArgMatches& username) {
  Reader r{username};
  return finish(r, Username{.name = r.get<std::string>("name")});
}

}  // namespace zv::cli::commands::auth::profile
