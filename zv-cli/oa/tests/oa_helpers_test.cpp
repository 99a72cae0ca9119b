// The moderator commands' error texts, comma lists, game input, and the hot-game filters.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/oa/oa.hpp>
#include <zv/cli/oa/commands/oa_tables.hpp>
#include <zv/core/json_record.hpp>

namespace zv::cli::commands::oa {
namespace oa_helpers_test {

using nlohmann::json;
using zv::api::client::ApiError;
using Texts = std::vector<std::string>;

TEST(OaErrorText, OneTextPerFailure) {
  struct Case {
    ApiError error;
    const char* text;
  };
  const Case cases[] = {
      {ApiError::timeout(), "OA request timed out. Please check your network."},
      {ApiError::status(401, "x"), "OA session expired. Please run: zentravoke login"},
      {ApiError::status(403, "x"), "OA permission denied for this operation."},
      {ApiError::status(404, "x"), "OA resource not found."},
      {ApiError::status(500, "boom"), "OA API error (500): boom"},
      {ApiError::status(400, ""), "OA API error (400): "},
      {ApiError::network("error decoding response body"), "OA network error: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(oa_error_text(c.error), c.text);
  }
}

TEST(CommaLists, TrimmedNonEmptyPiecesInOrder) {
  struct Case {
    const char* text;
    Texts pieces;
  };
  const Case cases[] = {
      {" RPG, ,Adventure,", {"RPG", "Adventure"}},
      {"", {}},
      {",", {}},
      {"\u3000Racing ,Party\u00a0", {"Racing", "Party"}},
      {"a b", {"a b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_comma_list(c.text), c.pieces);
    EXPECT_EQ(comma_list_json_array(c.text), json(c.pieces));
  }
  EXPECT_TRUE(comma_list_json_array(",").is_array()) << "an empty array, not null";
}

TEST(GameInput, FromTheFieldOptions) {
  OaGameFieldArgs fields;
  EXPECT_TRUE(game_input_from_args(std::nullopt, fields).empty());
  EXPECT_EQ(game_input_from_args("", fields).to_json_value().dump(), R"({"name":""})")
      << "an empty name is a change";

  fields.genres = " RPG ,, Adventure ";
  fields.platforms = ",";
  fields.visible = true;
  fields.hidden = true;
  fields.chinese_name = " 塞 ";
  fields.release_timestamp = -1;
  EXPECT_EQ(game_input_from_args("Zelda", fields).to_json_value().dump(),
            R"({"chineseName":" 塞 ","genres":["RPG","Adventure"],"is_visible":true,"name":"Zelda",)"
            R"("platforms":[],"release_timestamp":-1})")
      << "texts as typed, lists split, --visible wins";
  fields.visible = false;
  EXPECT_EQ(game_input_from_args(std::nullopt, fields).is_visible, false);
}

TEST(HotGames, VisiblePcGamesAndLocalSearch) {
  auto hot = [](const char* text) {
    auto r = zv::core::json::read<zv::api::endpoints::oa::HotGame>(text);
    EXPECT_TRUE(r.has_value()) << text;
    return r.value_or(zv::api::endpoints::oa::HotGame{});
  };
  struct Case {
    const char* game;
    bool pc;
  };
  const Case cases[] = {
      {R"({"hot_id":1,"game_id":2,"category":"pc","is_visible":true})", true},
      {R"({"hot_id":1,"game_id":2,"category":"pc","is_visible":1})", true},
      {R"({"hot_id":1,"game_id":2,"category":"pc","is_visible":"TRUE"})", true},
      {R"({"hot_id":1,"game_id":2,"category":"pc","is_visible":"1"})", true},
      {R"({"hot_id":1,"game_id":2,"category":"pc","is_visible":"True"})", false},
      {R"({"hot_id":1,"game_id":2,"category":"pc","is_visible":1.0})", false},
      {R"({"hot_id":1,"game_id":2,"category":"pc","is_visible":0})", false},
      {R"({"hot_id":1,"game_id":2,"category":"pc"})", false},
      {R"({"hot_id":1,"game_id":2,"category":"PC","is_visible":true})", false},
      {R"({"hot_id":1,"game_id":2,"category":"pc ","is_visible":true})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game);
    EXPECT_EQ(is_visible_pc_hot_game(hot(c.game)), c.pc);
  }

  const auto zelda = hot(R"({"hot_id":112,"game_id":7,"name":"The Legend of ZELDA","chinese_name":"塞尔达"})");
  EXPECT_TRUE(hot_game_matches("zelda", zelda));
  EXPECT_TRUE(hot_game_matches("12", zelda)) << "the decimal hot id";
  EXPECT_TRUE(hot_game_matches("塞尔", zelda));
  EXPECT_TRUE(hot_game_matches("", zelda));
  EXPECT_FALSE(hot_game_matches("ZELDA", zelda)) << "the caller lowercases the keyword";
  EXPECT_FALSE(hot_game_matches("rpg", zelda)) << "no category";
}

TEST(OaRoles, ExactNamesOnly) {
  for (const char* role : {"admin", "developer", "moderator"}) EXPECT_TRUE(is_oa_role(role)) << role;
  for (const char* role : {"Admin", " admin", "MODERATOR", "expired", "guest", ""}) EXPECT_FALSE(is_oa_role(role)) << role;
}

}  // namespace oa_helpers_test
}  // namespace zv::cli::commands::oa
