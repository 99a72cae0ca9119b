#pragma once
// What every Joy-Con 2 request over INFO frames shares, whoever holds the peripheral (the
// daemon, or a `ble jc2` command running one of its own): the acknowledgement wait, the
// acknowledgement bound of each sub-command, and the link state an acknowledgement carries.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/ble/ble/ondrel.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/bytes.hpp>

namespace zv::ble::ble::jc2_exchange {

// The acknowledgement bound of a sub-command: 2 s for activate, 1 s for deactivate and
// disconnect, 3 s for the mapping transfers, 0.5 s for the rest (queries, settings, scan,
// passthrough, rumble, IMU).
std::chrono::milliseconds jc2_ack_timeout(std::uint8_t sub_command);

// The state byte of an acknowledgement: its first payload byte when below 8, else 0xFF (none).
std::uint8_t jc2_state_byte(std::span<const std::uint8_t> payload);
// "OFF" .. "SINGLE_CONN" for 0..7, "UNKNOWN" for anything else (0xFF: no state).
std::string_view jc2_state_name(std::uint8_t state);

enum class AckWaitError : std::uint8_t {
  closed,     // the subscription ended or fell behind
  timed_out,  // no matching acknowledgement within the bound
};

// The first acknowledgement of `sub_command` on `rx`; frames that are no acknowledgement, or
// acknowledge another sub-command, are dropped. The status is not judged here.
asio::awaitable<std::expected<ondrel::Jc2Ack, AckWaitError>> wait_jc2_ack(core::BroadcastReceiver<core::Bytes>& rx,
                                                                          std::uint8_t sub_command,
                                                                          std::chrono::milliseconds timeout);

}  // namespace zv::ble::ble::jc2_exchange
