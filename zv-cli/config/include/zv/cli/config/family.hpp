#pragma once
// `zentravoke config`: create or repair the configuration file, read and write settings, list
// the effective settings and show where the program keeps its files.

#include <expected>
#include <filesystem>
#include <string>

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::config {

// <config dir>/zentravoke and <cache dir>/zentravoke; an error text without a home folder.
std::expected<std::filesystem::path, std::string> data_dir();
std::expected<std::filesystem::path, std::string> cache_dir();
// Where the general daemon listens: <runtime dir>/zentravoke-<UID>.
std::expected<std::filesystem::path, std::string> socket_path();

// init, get, set, list and path (see zv/cli/app/rows.hpp). Each gives the exit status: 0, or 1
// after an error line on stderr.
zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::config
