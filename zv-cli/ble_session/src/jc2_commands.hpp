#pragma once
// The parts of the session's `jc2` group beyond the single requests.

#include <chrono>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

#include "jc2_exchange.hpp"
#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

// One JC2 request with the session's bounds; its exchange failure as the line's failure.
asio::awaitable<LineResult<Jc2Reply>> jc2_call(LocalSession& s, protocol::jc2::Jc2SubCommand sub, core::Bytes params,
                                               std::chrono::milliseconds timeout, bool wait_subscription);
// A request's nominal bound, or the session's shortened transfer bound.
std::chrono::milliseconds jc2_timeout(const LocalSession& s, std::chrono::milliseconds nominal);

asio::awaitable<Done> run_imu_aim(WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_imu_mouse(WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_imu_channel(WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_monitor(WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_imu_priority(WordCursor& words, LocalSession& s);
asio::awaitable<Done> set_source_switch(bool enable, WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_button(WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_mapping_command(WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_legacy_mapping(std::string_view sub, WordCursor& words, LocalSession& s);

}  // namespace zv::cli::commands::ble::session
