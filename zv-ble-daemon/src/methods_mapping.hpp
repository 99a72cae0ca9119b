#pragma once
// The mapping words of `peripheral.jc2`: the `mapping` family, the table shortcuts `enable`,
// `disable`, `imu-priority` and `button`, and the legacy record's `read-mapping`,
// `write-mapping` and `set-mapping`. Each reads its words with the adapter vocabulary's reader
// (zv/adapter_words/mapping.hpp, the daemon's dialect) after it has found the peripheral,
// and answers with the daemon's replies and errors.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <zv/ble_daemon/methods.hpp>

namespace zv::ble_daemon::methods {

// The words after `mapping`: the subcommand first.
asio::awaitable<Result> handle_jc2_mapping(std::shared_ptr<state::DaemonState> state, std::vector<std::string> words,
                                           std::chrono::milliseconds timeout);
// `enable`, `disable` (`word`) and `imu-priority`: one read-modify-write of the table's header.
asio::awaitable<Result> table_shortcut(std::shared_ptr<state::DaemonState> state, const std::string& word,
                                       const std::vector<std::string>& args, std::chrono::milliseconds timeout);
// `button <source> <target> [--target M] [--param N] [--append] [--readback] [--dry-run]`, for
// the output device `current_mode` unless `--target` names one.
asio::awaitable<Result> handle_button_shortcut(std::shared_ptr<state::DaemonState> state, std::vector<std::string> words,
                                               std::string current_mode, std::chrono::milliseconds timeout);
// `read-mapping`: the legacy record, or the status of the adapter's refusal.
asio::awaitable<Result> read_mapping(std::shared_ptr<state::DaemonState> state, std::chrono::milliseconds timeout);
// `write-mapping <path>` and `set-mapping name=value…`: the legacy record written and read back.
asio::awaitable<Result> handle_legacy_mapping_write(std::shared_ptr<state::DaemonState> state, std::string word,
                                                    std::vector<std::string> args, std::chrono::milliseconds timeout);

}  // namespace zv::ble_daemon::methods
