#pragma once
// The parts of the session's `jc2` group beyond the single requests.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/cli/ble_session/exchange.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

// A Joy-Con 2 acknowledgement: its status and the payload after the echo.
using Jc2Reply = zv::device_ondrel::client::Reply;

// One JC2 request, after a silent wait for the INFO_TX subscription when `wait_subscription`;
// its exchange failure ("timeout waiting for JC2 ACK (sub=0x..)", "info_rx channel closed",
// "JC2 params too long" or the notification's error) as the line's failure.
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
