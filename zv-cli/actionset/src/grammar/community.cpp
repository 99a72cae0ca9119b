#include <zv/cli/grammar/community.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::community {

using namespace zv::cli::grammar_detail;

std::expected<CommunityArgs, zv::args::ReadError> parse_community_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  zv::args::Reader r{m.subcommand_matches()};
  using Opt = std::optional<std::string>;
  CommunityCommand c;
  if (name == "browse") c = Browse{.page = r.get<std::uint32_t>("page"), .size = r.get<std::uint32_t>("size")};
  else if (name == "games") c = Games{.page = r.get<std::uint32_t>("page"), .size = r.get<std::uint32_t>("size")};
  else if (name == "search") c = Search{.keyword = r.get<std::string>("keyword")};
  else if (name == "for-game") c = ForGame{.game_id = r.get<std::string>("game_id"), .game_name = r.get<Opt>("game_name")};
  else if (name == "show") c = Show{.id = r.get<std::string>("id"), .decode = r.get<bool>("decode")};
  else if (name == "like-state") c = LikeState{.id = r.get<std::string>("id")};
  else if (name == "search-games") c = SearchGames{.keyword = r.get<std::string>("keyword")};
  else if (name == "videos") c = Videos{.game_id = r.get<std::int64_t>("game_id")};
  else if (name == "like") c = Like{.id = r.get<std::string>("id")};
  else if (name == "unlike") c = Unlike{.id = r.get<std::string>("id")};
  else if (name == "download")
    c = Download{.id = r.get<std::string>("id"),
                 .name = r.get<Opt>("name"),
                 .activate = r.get<bool>("activate"),
                 .overwrite = r.get<bool>("overwrite")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  return finish(r, std::move(c));
}

}  // namespace zv::cli::commands::community
