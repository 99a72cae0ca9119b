#include <zv/cli/config/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::config {

using namespace zv::cli::app::grammar_kit;

Command init_arguments(Command init) {
  return std::move(init).arg(
      Arg::flag("new").help("Create or repair the current user's config without clearing login state"));
}

std::expected<Init, ReadError> read_init(const ArgMatches& init) {
  Reader r{init};
  return finish(r, Init{.new_ = r.get<bool>("new")});
}

Command get_arguments(Command get) {
  return std::move(get).arg(
      Arg::positional("key").required(true).help("Config key (e.g. api.server, username, phone)"));
}

std::expected<Get, ReadError> read_get(const ArgMatches& get) {
  Reader r{get};
  return finish(r, Get{.key = r.get<std::string>("key")});
}

Command set_arguments(Command set) {
  return std::move(set)
      .arg(Arg::positional("key").required(true).help("Config key"))
      .arg(Arg::positional("value").required(true).help("New value"));
}

std::expected<Set, ReadError> read_set(const ArgMatches& set) {
  Reader r{set};
  return finish(r, Set{.key = r.get<std::string>("key"), .value = r.get<std::string>("value")});
}

}  // namespace zv::cli::commands::config
