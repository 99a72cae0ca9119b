#include "requests.hpp"

#include <zv/cli/oa/commands/oa_tables.hpp>

namespace zv::cli::commands::oa {

asio::awaitable<zv::api::client::ApiResult<nlohmann::json>> post_value(const OaSession& s, const char* path,
                                                                       nlohmann::json body) {
  co_return co_await post_records<nlohmann::json>(s, path, std::move(body));
}

asio::awaitable<int> write_and_show(const OaSession& s, const zv::cli::app::output::Sink& sink, const char* path,
                                    nlohmann::json body, const char* message) {
  auto answer = co_await post_value(s, path, std::move(body));
  if (!answer) co_return describe_oa_error(answer.error());
  co_return print_oa_result(sink, message, *answer);
}

asio::awaitable<zv::api::client::ApiResult<void>> post_no_content(const OaSession& s, const char* path,
                                                                  nlohmann::json body) {
  std::string text = zv::api::client::json_body_value(body_with_token(s, std::move(body)));
  std::string where = path;
  co_return co_await s.client.post_no_content(std::move(where), std::move(text));
}

int describe_oa_error(const zv::api::client::ApiError& error) {
  return zv::cli::app::output::fail(oa_error_text(error));
}

int print_oa_result(const zv::cli::app::output::Sink& sink, std::string_view message, const nlohmann::json& answer) {
  namespace out = zv::cli::app::output;
  if (sink.json()) {
    out::print_json_value(answer);
    return 0;
  }
  sink.print_green(message);
  sink.print_dim(zv::core::json::write_pretty(answer));
  return 0;
}

}  // namespace zv::cli::commands::oa
