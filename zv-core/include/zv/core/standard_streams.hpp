#pragma once

#include <iosfwd>

namespace zv::core {

// The standard C++ output streams (std::cout, std::cerr), built on first use. Including
// <iostream> gives every file that does so an object that builds all eight streams and the
// classic locale's facets before main, which costs each start of the program a sixth of its page
// faults although most commands never use them. Program code reaches them through these
// instead and does not include <iostream>. (What the user types is read by
// zv::platform::console::read_input_line, never through std::cin.)
std::ostream& standard_output();
std::ostream& standard_error();

// Whether what the program prints now is to be dropped: while a stopped command that mutes its
// output has not ended (see zv::core::Stop in async_stop.hpp). The program's line writers ask,
// and std::cout and std::cerr, once built here, drop what they are given meanwhile.
bool output_muted() noexcept;
// One more (mute) or one less (unmute) reason to drop what the program prints.
void mute_output() noexcept;
void unmute_output() noexcept;

// Flushes std::cout and std::cerr if they were ever built (nothing was written to them
// otherwise), without building them.
void flush_standard_streams();

// Flushes the C streams stdout and stderr and ends the process at once with `status`, without
// running the destructors of statics that other threads may still use. A build measured for
// coverage writes its counters first, since that exit skips the handler that would. The steps
// registered with at_exit_at_once run first, in the order they were registered. The first
// caller ends the process; a call from another thread meanwhile waits for that end (its status
// is not used), so the steps run once and to their end.
[[noreturn]] void exit_at_once(int status);

// Registers what must happen before the process ends through exit_at_once, such as releasing
// what the system would otherwise keep for the process after it has gone. Each step bounds its
// own time. At most a few steps exist in a process; the same step registered twice runs once.
void at_exit_at_once(void (*step)());

}  // namespace zv::core
