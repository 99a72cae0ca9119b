/*
 * Gives the action set commands what they share: a logged-in session, cleaning of cloud text for
 * the terminal, and a yes/no question. Commands that talk to the cloud start with open and keep
 * its token and client for their requests.
 */
#include <zv/cli/actionset/cloud_session.hpp>

#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/prompt.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::actionset::cloud_session {

std::optional<CloudSession> open(zv::cli::app::Context& ctx) {
  // The token is settled before the client is asked for; callers see one empty result for either
  // failure.
  auto token = app::cloud_errors::require_login_token(ctx.config());
  if (!token) return std::nullopt;
  zv::api::client::ApiClient* client = ctx.cloud();
  if (client == nullptr) return std::nullopt;
  return CloudSession{std::move(*token), *client};
}

std::string safe(std::string_view text) { return zv::api::client::sanitize_server_text(text); }

// Takes the rows by value so the cells can be cleaned in place. The headers are printed as given.
void print_safe_table(const zv::cli::app::output::Sink& sink, const zv::cli::app::output::Row& headers,
                      std::vector<zv::cli::app::output::Row> rows) {
  for (auto& row : rows) {
    for (auto& cell : row) cell = safe(cell);
  }
  sink.print_table(headers, rows);
}

asio::awaitable<bool> confirm(std::string question, bool yes) {
  if (yes) co_return true;
  auto asked = zv::cli::app::ask(zv::cli::app::terminal_prompt, std::move(question) + " [y/N]", std::string("N"));
  const auto answer = co_await std::move(asked);
  // No answer counts as no. Otherwise " Yes " is trimmed and lowered to "yes" and accepted, while
  // "yep" is refused.
  if (!answer) co_return false;
  std::string word = zv::core::to_ascii_lowercase(zv::core::trim(*answer));
  co_return word == "y" || word == "yes";
}

}  // namespace zv::cli::commands::actionset::cloud_session
