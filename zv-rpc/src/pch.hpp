#pragma once
// Also the precompiled header of zv-daemon and zv-ble-daemon, which need the same.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/local/stream_protocol.hpp>
#include <nlohmann/json.hpp>
