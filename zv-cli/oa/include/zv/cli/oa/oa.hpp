#pragma once
// What the moderators' `oa` subcommands share: the access check, how a failure and an answer
// are shown, and the files they read; and the rows of each level below `oa`.
//
// Every failure is one red line on stderr (JSON mode too) and exit status 1; the access
// check refuses before any request of the subcommand, its argument checks and file reads.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/api/client.hpp>
#include <zv/cli/app/rows.hpp>

namespace zv::cli::app::config {
class ConfigStore;
}
namespace zv::cli::app {
class Context;
}
namespace zv::cli::app::output {
class Sink;
}

namespace zv::cli::commands::oa {

// What a passed access check hands to a subcommand: the client of the environment in force
// and the login token (the refreshed one when the check refreshed it).
struct OaSession {
  zv::api::client::ApiClient client;
  std::string token;
};

// "admin", "developer" and "moderator", compared exactly.
bool is_oa_role(std::string_view role);

// The role of the login and the token to use from now on. An "expired" role refreshes the
// token once, stores it and asks again; a second "expired" is returned as the role.
struct CurrentRole {
  std::string role;
  std::string token;
};
asio::awaitable<zv::api::client::ApiResult<CurrentRole>> fetch_current_role(zv::api::client::ApiClient client,
                                                                            std::string token, std::string phone,
                                                                            zv::cli::app::config::ConfigStore& store);

// The access check: the session, or the exit status after the refusal or failure line.
asio::awaitable<std::expected<OaSession, int>> require_oa_access(bool admin_only);

// Prints oa_error_text() in red on stderr and returns 1.
int describe_oa_error(const zv::api::client::ApiError& error);

// The sink's JSON mode: the answer alone, pretty. Otherwise the message in green, then the
// answer as pretty JSON, dimmed. Returns 0.
int print_oa_result(const zv::cli::app::output::Sink& sink, std::string_view message, const nlohmann::json& answer);

// "No such file or directory (os error 2)": the system's text of an error number.
std::string os_reason(int code);
// A whole moderator input file that must be UTF-8 text; the error is the reason.
std::expected<std::string, std::string> read_text_file(const std::string& path);

// `oa status`
asio::awaitable<int> run_oa_status(const zv::cli::app::Context& ctx);

// The rows below `oa pending`, `oa games`, `oa hot-games`, `oa game-translations` and
// `oa game-skills` (see zv/cli/app/rows.hpp), each defined with its runners.
zv::cli::app::Subcommands pending_subcommands();
zv::cli::app::Subcommands games_subcommands();
zv::cli::app::Subcommands hot_games_subcommands();
zv::cli::app::Subcommands translations_subcommands();
zv::cli::app::Subcommands game_skills_subcommands();

}  // namespace zv::cli::commands::oa
