#pragma once
// Between the stop's scopes and stop_on_signals: which stop is the process's command's.

#include <atomic>
#include <memory>

#include <zv/core/async_stop.hpp>

namespace zv::core::detail {

// Makes `stop` the process's command stop (null: no command runs).
void set_command_stop(std::shared_ptr<Stop> stop);

// The signal that the process's handler took for the whole command (no listener of ours asked
// for it), before the watchdog has set the command's stop; 0 for none yet, no_command while no
// command is watched (the handler then notes nothing). Written by the handler (a lock-free
// atomic), opened as each command begins and closed as it ends.
inline constexpr int no_command = -1;
extern std::atomic<int> early_stop_signal;

}  // namespace zv::core::detail
