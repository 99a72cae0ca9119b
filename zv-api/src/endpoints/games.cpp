#include <zv/api/endpoints/games.hpp>

namespace zv::api::endpoints::games {

namespace c = zv::api::client;

namespace {
bool is_null(const nlohmann::json& v) { return v.is_null(); }
}  // namespace

const j::Record<Game>& json_record(j::For<Game>) {
  using R = Game;
  static const j::Record<R> r{"Game",
                              {
                                  j::required("id", &R::id),
                                  j::required("name", &R::name),
                                  j::optional("chineseName", &R::chineseName).skip_if_absent(),
                                  j::optional("chinese_name", &R::chinese_name).skip_if_absent(),
                                  j::optional("cover", &R::cover).skip_if_absent(),
                                  j::optional("genres", &R::genres).skip_if_absent(),
                                  j::optional("website", &R::website).skip_if_absent(),
                                  j::optional("category", &R::category).skip_if_absent(),
                                  j::optional("web_url", &R::web_url).skip_if_absent(),
                                  j::optional("download_url", &R::download_url).skip_if_absent(),
                                  j::optional("max_download_count", &R::max_download_count).skip_if_absent(),
                              }};
  return r;
}

const j::Record<GameInfo>& json_record(j::For<GameInfo>) {
  using R = GameInfo;
  static const j::Record<R> r{"GameInfo",
                              {
                                  j::required("id", &R::id),
                                  j::required("name", &R::name),
                                  j::optional("chineseName", &R::chineseName).skip_if_absent(),
                                  j::defaulted("translations", &R::translations).skip_if(is_null),
                              }};
  return r;
}

const j::Record<GameVideo>& json_record(j::For<GameVideo>) {
  using R = GameVideo;
  static const j::Record<R> r{"GameVideo",
                              {
                                  j::required("id", &R::id),
                                  j::required("game_id", &R::game_id),
                                  j::required("title", &R::title),
                                  j::required("cover", &R::cover),
                                  j::required("video", &R::video),
                                  j::required("heat", &R::heat),
                              }};
  return r;
}

const j::Record<HotGame>& json_record(j::For<HotGame>) {
  using R = HotGame;
  static const j::Record<R> r{"HotGame",
                              {
                                  j::required("hot_id", &R::hot_id),
                                  j::required("game_id", &R::game_id),
                                  j::required("name", &R::name),
                                  j::optional("chinese_name", &R::chinese_name),
                                  j::optional("cover", &R::cover),
                                  j::defaulted("genres", &R::genres).skip_if(is_null),
                                  j::optional("category", &R::category),
                                  j::optional("web_url", &R::web_url),
                                  j::optional("download_url", &R::download_url),
                                  j::optional("description", &R::description),
                                  j::optional("default_config_id", &R::default_config_id),
                                  j::optional("collect_count", &R::collect_count),
                                  j::optional("sort_order", &R::sort_order),
                              }};
  return r;
}

const j::Record<GameInfoRequest>& json_record(j::For<GameInfoRequest>) {
  using R = GameInfoRequest;
  static const j::Record<R> r{"GameInfoRequest",
                              {j::required("token", &R::token), j::required("gameID", &R::gameID)}};
  return r;
}

const j::Record<TokenKeywordRequest>& json_record(j::For<TokenKeywordRequest>) {
  using R = TokenKeywordRequest;
  static const j::Record<R> r{"TokenKeywordRequest",
                              {j::required("token", &R::token), j::required("keyword", &R::keyword)}};
  return r;
}

asio::awaitable<ApiResult<std::vector<Game>>> query_game(ApiClient client, std::string token,
                                                         std::string keyword) {
  std::string path = "/query-game";
  std::string payload = c::json_body(TokenKeywordRequest{std::move(token), std::move(keyword)});
  co_return co_await client.post_json_value<std::vector<Game>>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<std::vector<Game>>> query_shared_game(ApiClient client, std::string token,
                                                                std::string keyword) {
  std::string path = "/query-shared-game";
  std::string payload = c::json_body(TokenKeywordRequest{std::move(token), std::move(keyword)});
  co_return co_await client.post_json_value<std::vector<Game>>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<GameInfo>> get_game_info(ApiClient client, std::string token,
                                                   std::int64_t game_id) {
  std::string path = "/game-info";
  std::string payload = c::json_body(GameInfoRequest{std::move(token), game_id});
  co_return co_await client.post_json_value<GameInfo>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<std::vector<GameVideo>>> list_game_videos(ApiClient client, std::string token,
                                                                    std::int64_t game_id) {
  std::string path = "/game-videos";
  std::string payload = c::json_body(GameInfoRequest{std::move(token), game_id});
  co_return co_await client.post_json_value<std::vector<GameVideo>>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<std::vector<HotGame>>> list_hot_games(ApiClient client, std::string token) {
  std::string path = "/hot-games/list";
  std::string payload = c::json_body(types::TokenRequest{std::move(token)});
  co_return co_await client.post_json_value<std::vector<HotGame>>(std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::games
