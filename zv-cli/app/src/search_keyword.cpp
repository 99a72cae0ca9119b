#include <zv/cli/app/search_keyword.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::app {

zv::args::Command keyword_argument(zv::args::Command c) {
  return std::move(c).arg(zv::args::Arg::positional("keyword").required(true).help("Search keyword"));
}

std::expected<Keyword, zv::args::ReadError> read_keyword(const zv::args::ArgMatches& m) {
  zv::args::Reader r{m};
  return grammar_kit::finish(r, Keyword{.keyword = r.get<std::string>("keyword")});
}

}  // namespace zv::cli::app
