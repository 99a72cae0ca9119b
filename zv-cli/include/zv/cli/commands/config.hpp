#pragma once
// `zentravoke config`: create or repair the configuration file, read and write settings, list
// the effective settings and show where the program keeps its files.

#include <expected>
#include <filesystem>
#include <string>

#include <zv/cli/grammar/config.hpp>
#include <asio/awaitable.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::config {

// <config dir>/zentravoke and <cache dir>/zentravoke; an error text without a home folder.
std::expected<std::filesystem::path, std::string> data_dir();
std::expected<std::filesystem::path, std::string> cache_dir();
// Where the general daemon listens: <runtime dir>/zentravoke-<UID>.
std::expected<std::filesystem::path, std::string> socket_path();

// The exit status: 0, or 1 after an error line on stderr.
int run(const ConfigArgs& args);

// The family's runner (see zv/cli/app/registry.hpp).
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::config
