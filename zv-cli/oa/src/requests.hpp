#pragma once
// The requests of the moderator commands (the login token in the body) and how their answers
// are shown.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/oa/oa.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>

namespace zv::cli::commands::oa {

inline nlohmann::json body_with_token(const OaSession& s, nlohmann::json body = nlohmann::json::object()) {
  body["token"] = s.token;
  return body;
}

// Paths and messages are literals: passed as pointers, never as temporaries in a co_await.
template <class T>
asio::awaitable<zv::api::client::ApiResult<T>> post_records(const OaSession& s, const char* path, nlohmann::json body) {
  std::string text = zv::api::client::json_body_value(body_with_token(s, std::move(body)));
  std::string where = path;
  co_return co_await s.client.post_json_value<T>(std::move(where), std::move(text));
}

// A write whose answer is shown to the user.
asio::awaitable<zv::api::client::ApiResult<nlohmann::json>> post_value(const OaSession& s, const char* path,
                                                                       nlohmann::json body);
// Posts, then shows the answer under `message`.
asio::awaitable<int> write_and_show(const OaSession& s, const zv::cli::app::output::Sink& sink, const char* path,
                                    nlohmann::json body, const char* message);
// Posts a write the cloud answers without content.
asio::awaitable<zv::api::client::ApiResult<void>> post_no_content(const OaSession& s, const char* path,
                                                                  nlohmann::json body);

template <class T>
void print_records(const T& records) {
  auto text = zv::core::json::to_text(records, zv::core::json::Style::pretty);
  if (text) zv::cli::app::output::write_json_stdout(*text);
}

// The list in the sink's JSON mode, else its table.
template <class T>
void print_list(const zv::cli::app::output::Sink& sink, const std::vector<T>& records,
                const zv::cli::app::output::Row& headers,
                std::vector<zv::cli::app::output::Row> (*rows)(const std::vector<T>&)) {
  if (sink.json()) {
    print_records(records);
  } else {
    sink.print_table(headers, rows(records));
  }
}

}  // namespace zv::cli::commands::oa
