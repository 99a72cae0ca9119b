#pragma once
#include "pch_small.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
