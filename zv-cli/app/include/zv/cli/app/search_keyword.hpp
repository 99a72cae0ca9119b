#pragma once
// The one argument of the cloud's keyword searches (`games search`, `games shared-search`,
// `community search`, `community search-games`) and the record it becomes.

#include <expected>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::app {

struct Keyword {
  std::string keyword;
};

zv::args::Command keyword_argument(zv::args::Command c);
std::expected<Keyword, zv::args::ReadError> read_keyword(const zv::args::ArgMatches& m);

}  // namespace zv::cli::app
