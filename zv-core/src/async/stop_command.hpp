#pragma once
// Between the stop's scopes and stop_on_signals: which stop is the process's command's.

#include <memory>

#include <zv/core/async_stop.hpp>

namespace zv::core::detail {

// Makes `stop` the process's command stop (null: no command runs).
void set_command_stop(std::shared_ptr<Stop> stop);

}  // namespace zv::core::detail
