#pragma once
// `capabilities`: the public commands, the account's role and the hidden commands it allows.

#include <array>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/app/rbac.hpp>

namespace zv::cli::app::config {
class ConfigStore;
}

namespace zv::cli::app {
class Context;
}
namespace zv::cli::app::output {
class Sink;
}

namespace zv::cli::commands::capabilities {

inline constexpr std::array<std::string_view, 15> PUBLIC_COMMANDS{
    "login",    "logout", "status", "profile", "actionset", "community", "game-skills", "games",
    "my-games", "doctor", "ondrel", "ble",     "joycon",    "config",    "capabilities"};

std::vector<std::string_view> hidden_commands_for_role(const app::rbac::Role& role);

// Prints the lookup's result as text or (the sink's JSON mode) one object; always 0.
int print_capabilities(const app::rbac::RoleLookup& lookup, const zv::cli::app::output::Sink& sink);
// 0, or 1 after a red line when the keyring keeps the login locked, in either mode.
asio::awaitable<int> run_capabilities(zv::cli::app::config::ConfigStore& store, const zv::cli::app::output::Sink& sink);

// The family's runner (see zv/cli/app/registry.hpp).
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::capabilities
