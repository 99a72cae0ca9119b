#pragma once
// Account commands: `login`, `logout`, `status` and `profile username`.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/app/prompt.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/auth/grammar/profile.hpp>

namespace zv::cli::app::config {
class ConfigStore;
}

namespace zv::cli::app {
class Context;
}
namespace zv::cli::app::output {
class Sink;
}

namespace zv::cli::commands::auth {

// A one-line question with an optional default answer (zv::cli::app::terminal_prompt, or a
// test's). Nothing when it cannot be asked (no console); the login treats that as an empty
// answer.
using LinePrompt = zv::cli::app::LinePrompt;

// The ASCII digits of `text`; "86" in front when exactly 11 remain and the first is 1.
std::string normalize_phone(std::string_view text);

// The exit status of each; `sink` is the command's output.
asio::awaitable<int> run_login(zv::cli::app::config::ConfigStore& store, LinePrompt prompt,
                               const zv::cli::app::output::Sink& sink);
asio::awaitable<int> run_change_username(zv::cli::app::config::ConfigStore& store, const profile::Username& args,
                                         const zv::cli::app::output::Sink& sink);
// Local only. 0, except when a token the store still holds (a locked keyring, a store out of
// reach) outlives the logout, and `status` when the locked keyring keeps it from telling.
int run_logout(zv::cli::app::config::ConfigStore& store, const zv::cli::app::output::Sink& sink);
int run_status(const zv::cli::app::config::ConfigStore& store, const zv::cli::app::output::Sink& sink);

// The runners of the `login`, `logout` and `status` families, and the rows of `profile`.
asio::awaitable<int> run_login_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
asio::awaitable<int> run_logout_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
asio::awaitable<int> run_status_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
zv::cli::app::Subcommands profile_subcommands();

}  // namespace zv::cli::commands::auth
