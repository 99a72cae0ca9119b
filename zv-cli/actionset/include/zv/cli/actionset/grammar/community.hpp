#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/app/search_keyword.hpp>

// The arguments of the `community` subcommands and the records they become.
namespace zv::cli::commands::actionset::community {

// `browse` and `games`
struct Page {
  std::uint32_t page = 1;
  std::uint32_t size = 20;
};
// `search` and `search-games`: the record every keyword search of the cloud reads.
using zv::cli::app::Keyword;
// `like-state`, `like` and `unlike`
struct SharedId {
  std::string id;
};
struct ForGame {
  std::string game_id;  // text: any id is passed on unchanged
  std::optional<std::string> game_name;
};
struct Show {
  std::string id;
  bool decode = false;
};
struct Videos {
  std::int64_t game_id = 0;
};
struct Download {
  std::string id;
  std::optional<std::string> name;
  bool activate = false;
  bool overwrite = false;
};

zv::args::Command page_arguments(zv::args::Command c);
std::expected<Page, zv::args::ReadError> read_page(const zv::args::ArgMatches& m);
using zv::cli::app::keyword_argument;
using zv::cli::app::read_keyword;
zv::args::Command shared_id_argument(zv::args::Command c);
std::expected<SharedId, zv::args::ReadError> read_shared_id(const zv::args::ArgMatches& m);
zv::args::Command for_game_arguments(zv::args::Command c);
std::expected<ForGame, zv::args::ReadError> read_for_game(const zv::args::ArgMatches& m);
zv::args::Command show_arguments(zv::args::Command c);
std::expected<Show, zv::args::ReadError> read_show(const zv::args::ArgMatches& m);
zv::args::Command videos_arguments(zv::args::Command c);
std::expected<Videos, zv::args::ReadError> read_videos(const zv::args::ArgMatches& m);
zv::args::Command download_arguments(zv::args::Command c);
std::expected<Download, zv::args::ReadError> read_download(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::actionset::community
