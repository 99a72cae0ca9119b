#include <zv/api/endpoints/oa.hpp>

namespace zv::api::endpoints::oa {

namespace c = zv::api::client;

const j::Record<HotGame>& json_record(j::For<HotGame>) {
  using R = HotGame;
  static const j::Record<R> r{"HotGame",
                              {
                                  j::required("hot_id", &R::hot_id),
                                  j::required("game_id", &R::game_id),
                                  j::optional("name", &R::name),
                                  j::optional("chinese_name", &R::chinese_name),
                                  j::optional("cover", &R::cover),
                                  j::optional("cover_backup_url", &R::cover_backup_url),
                                  j::optional("category", &R::category),
                                  j::optional("web_url", &R::web_url),
                                  j::optional("download_url", &R::download_url),
                                  j::optional("description", &R::description),
                                  j::optional("default_config_id", &R::default_config_id),
                                  j::optional("collect_count", &R::collect_count),
                                  j::optional("sort_order", &R::sort_order),
                                  j::optional("is_visible", &R::is_visible),
                              }};
  return r;
}

asio::awaitable<client::ApiResult<std::vector<HotGame>>> list_hot_games(client::ApiClient client,
                                                                        std::string token) {
  std::string path = "/oa-list-hot-games";
  std::string payload = c::json_body_value(c::token_object(token));
  co_return co_await client.post_json_value<std::vector<HotGame>>(std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::oa
