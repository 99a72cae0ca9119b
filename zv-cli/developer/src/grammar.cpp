#include <zv/cli/developer/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::developer {

using namespace zv::cli::app::grammar_kit;

Command use_arguments(Command use) {
  return std::move(use).arg(
      Arg::positional("server").required(true).help("Server profile: china-test, china-prod, or global"));
}

std::expected<Use, ReadError> read_use(const ArgMatches& use) {
  Reader r{use};
  return finish(r, Use{.server = r.get<std::string>("server")});
}

}  // namespace zv::cli::commands::developer
