#pragma once
// The moderators' `oa` command: the access check shared by its subcommands, and the
// pending-configuration, games, hot-game, translation and game-skill tools.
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
#include <zv/cli/grammar/oa.hpp>

namespace zv::cli::config {
class ConfigStore;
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
                                                                            zv::cli::config::ConfigStore& store);

// The access check: the session, or the exit status after the refusal or failure line.
asio::awaitable<std::expected<OaSession, int>> require_oa_access(bool admin_only);

// Prints oa_error_text() in red on stderr and returns 1.
int describe_oa_error(const zv::api::client::ApiError& error);

// JSON mode: the answer alone, pretty. Otherwise the message in green, then the answer as
// pretty JSON, dimmed. Returns 0.
int print_oa_result(std::string_view message, const nlohmann::json& answer);

// "No such file or directory (os error 2)": the system's text of an error number.
std::string os_reason(int code);
// A whole moderator input file that must be UTF-8 text; the error is the reason.
std::expected<std::string, std::string> read_text_file(const std::string& path);

asio::awaitable<int> run_oa_status();
asio::awaitable<int> run_oa_game_skills(OaGameSkillsCommand command);
asio::awaitable<int> run_oa(OaArgs args);

}  // namespace zv::cli::commands::oa
