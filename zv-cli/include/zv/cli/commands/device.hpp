#pragma once
// The gate of the hidden `device` command: only an Admin account passes; everyone else sees
// what an unknown command word produces.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

namespace zv::cli::commands::device {

// "Unknown command. Run: zentravoke --help": a JSON object on stdout in JSON mode, else a red
// line on stderr.
void print_unknown_command();

// Sets the JSON mode from the pre-scan flag, asks the cloud for the account's role and
// returns the exit status (2 when refused).
asio::awaitable<int> run_device_gate(std::vector<std::string> words, bool prescan_json);

}  // namespace zv::cli::commands::device
