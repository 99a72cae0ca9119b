// Lines of a `ble session` batch from arbitrary bytes, run as the daemon-backed session and the
// DFU-mode session run them. The input is the batch text, then (after a NUL byte) what the peer
// answers: a small BLE daemon in this program answers every request with it (as the result when
// it is JSON, else as the raw reply line), and the adapter in DFU mode answers every control
// request with its bytes. Every line ends, with its outcome or a failure line; every request the
// session sends is one the daemon's reader accepts.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/core/async.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/text.hpp>

#include "support/scratch.hpp"

namespace session = zv::cli::commands::ble::session;
using nlohmann::json;

namespace {

// The peer's answer of the current input, and the first request the daemon could not read.
std::mutex answer_lock;
std::string answer;
std::string unreadable;

// A client sends one request a connection and waits for its reply: what comes after the line
// feed is nothing, and the line is read a buffer at a time rather than a byte a call.
std::string read_line(int fd) {
  std::string line;
  char buffer[4096];
  while (line.size() < (1u << 20)) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
    if (const auto lf = line.find('\n'); lf != std::string::npos) {
      line.resize(lf);
      break;
    }
  }
  return line;
}

void serve(int listener) {
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    const std::string request = read_line(fd);
    auto r = zv::ble_daemon::rpc::read_request(request);
    std::string reply;
    {
      std::lock_guard lk(answer_lock);
      if (!r && unreadable.empty()) unreadable = request.empty() ? std::string("(empty)") : request;
      auto value = json::parse(answer, nullptr, false);
      if (value.is_discarded())
        reply = answer;
      else
        reply = zv::ble_daemon::rpc::write(
            zv::ble_daemon::rpc::RpcResponse::success(r ? r->id : std::nullopt, std::move(value)));
    }
    reply.push_back('\n');
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
}

void start_daemon() {
  auto path = zv::ble_daemon::paths::socket_path();
  if (!path) zv::core::fatal("session fuzz: no socket path: " + path.error());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path->c_str(), sizeof addr.sun_path - 1);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0)
    zv::core::fatal("session fuzz: the daemon cannot listen at " + path->string());
  std::thread(serve, listener).detach();
}

class Adapter final : public session::DfuPeripheral {
 public:
  explicit Adapter(std::string reply) : reply_(std::move(reply)) {}
  asio::awaitable<std::expected<zv::core::Bytes, zv::cli::commands::ble::link::CmdError>> exchange_control(
      std::chrono::milliseconds, std::uint8_t, zv::core::Bytes) override {
    co_return zv::core::Bytes(reply_.begin(), reply_.end());
  }
  asio::awaitable<std::expected<json, std::string>> read_image_state() override {
    auto v = json::parse(reply_, nullptr, false);
    if (v.is_discarded()) co_return std::unexpected(std::string("not JSON"));
    co_return v;
  }

 private:
  std::string reply_;
};

asio::awaitable<void> run_dfu_lines(std::vector<std::string> lines, std::string reply) {
  Adapter adapter(std::move(reply));
  for (auto& line : lines)
    if (auto done = co_await session::execute_dfu_line(std::chrono::seconds(5), line, adapter); done && *done) break;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zv::fuzz::quiet_console(argc, argv);
  (void)zv::fuzz::scratch();
  start_daemon();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto cut = in.find('\0');
  const std::string_view text = in.substr(0, cut);
  const std::string reply(cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1));
  // `wait N` only sleeps; it is left out so that a run stays short.
  std::vector<std::string> lines;
  std::string batch;
  for (auto& line : session::batch_lines(text)) {
    auto words = session::split_words(line);
    if (!words.empty() && zv::core::to_ascii_lowercase(words[0]) == "wait") continue;
    batch += line + "\n";
    lines.push_back(std::move(line));
  }
  if (lines.size() > 16) return 0;
  {
    std::lock_guard lk(answer_lock);
    answer = reply;
  }

  asio::io_context io;
  session::DaemonSession daemon;
  auto executor = session::daemon_executor(daemon);
  auto result = zv::core::run_to_end(io, session::run_batch(*executor, batch, session::SessionKind::daemon));
  if (result.ran > lines.size() || result.failed > result.ran) zv::core::fatal("session fuzz: batch counts");
  zv::core::run_to_end(io, run_dfu_lines(lines, reply));

  std::lock_guard lk(answer_lock);
  if (!unreadable.empty()) zv::core::fatal("session fuzz: the daemon cannot read a request: " + unreadable);
  return 0;
}
