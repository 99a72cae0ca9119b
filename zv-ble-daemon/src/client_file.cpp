#include "client_file.hpp"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <asio/error.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/duration.hpp>
#include <zv/platform/files.hpp>

namespace zv::ble_daemon::methods {
namespace {

// Counted per process, as the blocking pool the reads run on is.
std::atomic<std::size_t> reads_running{0};
// Told each time a read ends, for the next request waiting for one to end. Never destroyed: a
// read may still end on a pool thread while the process exits.
core::Notify& read_ended() {
  static auto* ended = new core::Notify;
  return *ended;
}

// A place among the reads running, held by the job until it has really ended.
struct ReadSlot {
  ReadSlot() = default;
  ReadSlot(const ReadSlot&) = delete;
  ReadSlot& operator=(const ReadSlot&) = delete;
  ~ReadSlot() {
    reads_running.fetch_sub(1);
    read_ended().notify_one();
  }
};

std::unique_ptr<ReadSlot> try_read_slot() {
  std::size_t now = reads_running.load();
  do {
    if (now >= max_client_file_reads) return nullptr;
  } while (!reads_running.compare_exchange_weak(now, now + 1));
  return std::make_unique<ReadSlot>();
}

// A place, waiting for one to come free until `deadline`; none when none did (or the request was
// cancelled meanwhile).
asio::awaitable<std::unique_ptr<ReadSlot>> read_slot(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto slot = try_read_slot()) co_return slot;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) co_return nullptr;
    const std::error_code timed_out = asio::error::timed_out;
    auto woke = co_await core::with_timeout(read_ended().wait(), left, timed_out);
    if (!woke && woke.error() != timed_out) co_return nullptr;
  }
}

std::string too_slow() {
  return "the file took longer than " + core::format_duration(client_file_time_limit) + " to read";
}

}  // namespace

asio::awaitable<std::expected<std::string, std::string>> read_client_file(std::string path) {
  // One bound for the whole read, from the wait for a place to the file's last byte.
  const auto deadline = std::chrono::steady_clock::now() + client_file_time_limit;
  auto slot = co_await read_slot(deadline);
  if (!slot)
    co_return std::unexpected("too many file reads in progress (limit " + std::to_string(max_client_file_reads) + ")");
  using Read = std::expected<std::string, platform::files::ReadFailure>;
  // The job stops at the deadline between two pieces; the wait below ends at it even when one
  // read never returns. The job keeps its slot for as long as it runs.
  auto job = [path = std::move(path), deadline, slot = std::shared_ptr<ReadSlot>(std::move(slot))]() -> Read {
    std::string text;
    bool late = false;
    auto read = platform::files::read_regular_file_pieces(path, max_client_file_bytes, [&](std::string_view piece) {
      text.append(piece);
      late = std::chrono::steady_clock::now() >= deadline;
      return !late;
    });
    if (!read) return std::unexpected(read.error());
    if (late) return std::unexpected(platform::files::ReadFailure{ETIMEDOUT});
    return text;
  };
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto joined = co_await core::timeout_or_none(core::run_blocking(std::move(job)), left);
  if (!joined) co_return std::unexpected(too_slow());
  auto& done = *joined;
  if (!done) co_return std::unexpected(done.error().message());
  auto& read = *done;
  if (!read && read.error().too_large)
    co_return std::unexpected("the file is larger than " + std::to_string(max_client_file_bytes >> 20) + " MiB");
  if (!read && read.error().error == ETIMEDOUT) co_return std::unexpected(too_slow());
  if (!read) co_return std::unexpected(platform::files::read_failure_reason(read.error()));
  co_return std::move(*read);
}

std::expected<void, std::string> write_client_file(const std::string& path, std::string_view text) {
  const std::filesystem::path p(path);
  auto written = platform::files::write_shared_file_in_folders(p, text);
  if (!written && written.error().making_folders)
    return std::unexpected("create '" + p.parent_path().string() + "': " + std::strerror(written.error().error));
  if (!written) return std::unexpected("write '" + path + "': " + std::strerror(written.error().error));
  return {};
}

}  // namespace zv::ble_daemon::methods
