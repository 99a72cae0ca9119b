#pragma once
// Control of this program's own processes: liveness, termination of a process that is proven
// to be this program, and starting this program again in the background.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv::platform::process {

using Pid = std::uint32_t;

Pid current_pid();

// How many descriptors this process may hold open at once (its soft RLIMIT_NOFILE); the
// largest size_t when unlimited or unknown.
std::size_t descriptor_limit();

// True when a process with this id exists and has not ended (a zombie counts as ended).
// Pid 0 is never alive.
bool alive(Pid pid);

// True when the process runs the same executable as this process (/proc/<pid>/exe). A pid file
// may name a recycled process id; only a process that passes this test may be signalled.
bool is_this_program(Pid pid);

struct TerminateError {
  enum class Kind : std::uint8_t { not_this_program, failed };
  Kind kind = Kind::failed;
  std::string text;  // the system's text for `failed`
};

// Sends SIGTERM only when the process runs this program. The check and the signal go through
// one process handle (pidfd), so a process id that is recycled between the two is never
// signalled.
std::expected<void, TerminateError> terminate_this_program(Pid pid);

// Waits until the process has ended or `limit` passed; true when it ended. Blocking: call it
// through the blocking pool from a coroutine.
bool wait_for_exit(Pid pid, std::chrono::milliseconds limit);

// The descriptor at which a child started by spawn_self_detached finds the secret it was handed.
inline constexpr int inherited_secret_descriptor = 3;

// Starts this program again (/proc/self/exe) with `args` (without the program name) in a new
// session, stdin from /dev/null and stdout/stderr appended to `output` (created 0600 when
// missing; a symbolic or hard link there is replaced, never written through) or /dev/null.
// `extra_env` ("NAME=value") is added to the child's environment alone. `secret`, when given, reaches the
// child through a pipe whose read end it holds as inherited_secret_descriptor: neither its
// command line nor its environment (/proc/<pid>/environ, readable for its whole life) ever holds
// it. Returns the child's pid or the system's error text.
std::expected<Pid, std::string> spawn_self_detached(const std::vector<std::string>& args,
                                                    const std::optional<std::filesystem::path>& output,
                                                    const std::vector<std::string>& extra_env = {},
                                                    const std::optional<std::string>& secret = std::nullopt);

// In a child handed a secret: reads descriptor `fd` to its end (at most `limit` bytes) and closes
// it. The secret, or the system's error text ("the secret is longer than N bytes" past the
// limit).
std::expected<std::string, std::string> take_inherited_secret(int fd, std::size_t limit);

// The arguments this process was started with, after the program name, exactly as received
// (/proc/self/cmdline); the system's error text when they cannot be read.
std::expected<std::vector<std::string>, std::string> own_arguments();

// Runs this program again (/proc/self/exe) with `args` (without the program name) as a child
// that shares the standard streams, the terminal and the environment, and waits for it. Its exit
// status, or 128 plus the number of the signal that ended it; the system's error text when it
// cannot be started. Blocking: call it through the blocking pool from a coroutine.
std::expected<int, std::string> run_self_and_wait(const std::vector<std::string>& args);

// For a child of this process: its exit status as the system describes it ("exit status: 1",
// "signal: 9") once it has ended (it is reaped then), none while it runs or when it is no child
// of ours.
std::optional<std::string> child_exit_status(Pid pid);

}  // namespace zv::platform::process
