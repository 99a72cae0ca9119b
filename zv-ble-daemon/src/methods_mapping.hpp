#pragma once
// The `mapping` family and the `button` shortcut of `peripheral.jc2`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/ble_daemon/methods.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::ble_daemon::methods {

// The words after `mapping`: the subcommand first.
asio::awaitable<Result> handle_jc2_mapping(std::shared_ptr<state::DaemonState> state, std::vector<std::string> words,
                                           std::chrono::milliseconds timeout);
// `button <source> <target> [--target M] [--param N] [--append] [--readback] [--dry-run]`.
asio::awaitable<Result> handle_button_shortcut(std::shared_ptr<state::DaemonState> state, std::vector<std::string> words,
                                               std::string current_mode, std::chrono::milliseconds timeout);
// `write-mapping <path>` and `set-mapping name=value…`: the legacy record written and read back.
asio::awaitable<Result> handle_legacy_mapping_write(std::shared_ptr<state::DaemonState> state, std::string word,
                                                    std::vector<std::string> args, std::chrono::milliseconds timeout);
// One entry into the table (replacing entries of its key unless `append`); the caller holds
// the exchange lock.
asio::awaitable<Result> write_mapping_entry(const PeripheralHandle& p, std::chrono::milliseconds timeout, std::string action,
                                            protocol::jc2::Jc2MappingV7Entry entry, bool append, bool dry_run, bool readback);

}  // namespace zv::ble_daemon::methods
