#pragma once
// The BLE daemon's fixed names (socket, state folder, log and pid files) and the pid-file and
// process operations the daemon and its commands share.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zv::ble_daemon::paths {

// The server name; its socket lives in the per-user runtime folder.
std::string pipe_name();
// The socket path, or the socket layer's text.
std::expected<std::filesystem::path, std::string> socket_path();
// <home>/.zentravoke, created (0700) when missing. "cannot resolve user home directory" or
// "create {path}: {error}".
std::expected<std::filesystem::path, std::string> state_dir();
std::expected<std::filesystem::path, std::string> log_path();
std::expected<std::filesystem::path, std::string> pid_path();

}  // namespace zv::ble_daemon::paths

namespace zv::ble_daemon::pidfile {

// Writes this process's id (decimal, no line end), replacing the file whole.
// Error: "write pid file {path}: {cause}".
std::expected<void, std::string> write_current_pid(const std::filesystem::path& path);
// A pid file is the id and perhaps blanks around it: a file of more bytes than this is none,
// and is not read.
inline constexpr std::size_t max_pid_file_bytes = 63;
// The id in the file: surrounding white space ignored, one optional "+", digits, at most
// 4294967295. Anything else, a longer file, or no readable file gives none.
std::optional<std::uint32_t> read_pid(const std::filesystem::path& path);
std::optional<std::uint32_t> parse_pid(std::string_view text);
// Deletes the file; every failure is ignored.
void remove(const std::filesystem::path& path);
// True when the file names a live process that runs this program.
bool is_running(const std::filesystem::path& path);
bool process_alive(std::uint32_t pid);
// Alive and running this program: a recycled id naming another program is no daemon.
bool daemon_alive(std::uint32_t pid);
// Ends the process, but only when it is this program: a recycled id naming another program is
// refused with "process {pid} is not zentravoke". Other failures: "terminate {pid}: {error}".
std::expected<void, std::string> terminate_process(std::uint32_t pid);

}  // namespace zv::ble_daemon::pidfile
