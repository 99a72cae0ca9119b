// What clients send to the general daemon's RPC server: a server of this process on a local
// socket (its accept loop, the connection limit, each connection's `serve` with its frame
// reader, the shared budget of unfinished frames and the method table), with clients that
// connect at once and write bytes of any shape (frames, cut frames, headers of any size, bodies
// that are no JSON-RPC) and then end their side. Every client gets only whole frames back, each
// a response; the server answers the next input; once every client is done, the budget holds
// nothing.
//
// Input: the budget (two bytes: its limit in 64-byte units; its share a quarter of it, or a byte
// more than the limit when the flag after it is set), the connections served at once (a byte,
// 1..4), then up to 4 clients, each its bytes (two bytes of length, then as many bytes).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <zv/core/async.hpp>
#include <zv/core/fatal.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/codec.hpp>
#include <zv/rpc/server.hpp>
#include <zv/rpc/stream.hpp>

#include "support/input.hpp"
#include "support/scratch.hpp"

namespace codec = zv::rpc::codec;
namespace server = zv::rpc::server;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<void> write_all(codec::Socket& socket, const std::string& bytes) {
  (void)co_await asio::async_write(socket, asio::buffer(bytes), zv::core::use_nothrow);
  asio::error_code ec;
  socket.shutdown(codec::Socket::shutdown_send, ec);
}

// Every frame the server writes back reads as a response.
asio::awaitable<void> read_replies(codec::Socket& socket) {
  codec::FrameReader reader(socket);
  for (;;) {
    auto frame = co_await reader.read_frame();
    if (!frame && frame.error().kind == codec::IoError::Kind::other) co_return;  // reset by the server
    if (!frame) zv::core::fatal("rpc server fuzz: a reply that is no whole frame: " + frame.error().message());
    if (!*frame) co_return;
    if (!codec::decode_response(**frame)) zv::core::fatal("rpc server fuzz: a reply that is no response: " + **frame);
  }
}

asio::awaitable<void> client(const std::filesystem::path& path, std::string bytes, int& done) {
  auto socket = co_await zv::platform::local_socket::connect(path);
  if (!socket) zv::core::fatal("rpc server fuzz: the server takes no connection: " + socket.error().message());
  co_await (write_all(*socket, bytes) && read_replies(*socket));
  ++done;
}

asio::awaitable<void> run(zv::fuzz::Input& in, const std::filesystem::path& path) {
  const std::size_t limit = 64 * std::size_t{in.number<std::uint16_t>()};
  const std::size_t share = in.flag() ? limit + 1 : limit / 4;
  auto budget = std::make_shared<codec::FrameBudget>(limit, share);
  server::ConnectionLimits connections{.max_connections = in.in_range<std::size_t>(1, 4),
                                       .idle_limit = std::chrono::milliseconds(2000)};
  server::RpcServer rpc(path, {}, codec::FrameLimits{budget, std::chrono::milliseconds(2000)}, connections);
  rpc.register_method("echo", server::handler([](const std::optional<nlohmann::json>& p) -> std::expected<nlohmann::json, codec::RpcError> {
    return p.value_or(nullptr);
  }));
  rpc.register_method("fail", server::handler([](const std::optional<nlohmann::json>&) -> std::expected<nlohmann::json, codec::RpcError> {
    return std::unexpected(codec::RpcError{1, "refused", std::nullopt});
  }));
  auto ex = co_await asio::this_coro::executor;
  bool served = false;
  asio::co_spawn(ex, rpc.run(), [&](std::exception_ptr, std::expected<void, std::string> r) {
    if (!r) zv::core::fatal("rpc server fuzz: the server does not start: " + r.error());
    served = true;
  });
  while (!zv::platform::local_socket::exists(path)) co_await asio::post(ex, asio::use_awaitable);
  int clients = 0, done = 0;
  for (; clients < 4 && !in.empty(); ++clients) {
    const auto n = in.number<std::uint16_t>();
    const auto b = in.bytes(n);
    asio::co_spawn(ex, client(path, std::string(b.begin(), b.end()), done), asio::detached);
  }
  while (done < clients) co_await asio::post(ex, asio::use_awaitable);
  // The connections' tasks end as their clients saw them end, or at the next turns.
  for (int i = 0; i < 16 && budget->held() != 0; ++i) co_await asio::post(ex, asio::use_awaitable);
  if (budget->held() != 0) zv::core::fatal("rpc server fuzz: the budget holds " + std::to_string(budget->held()) + " bytes of no frame");
  rpc.shutdown_handle()->notify_one();
  while (!served) co_await asio::post(ex, asio::use_awaitable);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zv::fuzz::quiet_console(argc, argv);
  (void)zv::fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  zv::fuzz::Input in(data, size);
  asio::io_context io;
  const auto path = zv::fuzz::scratch() / "run" / "rpc.sock";
  if (!zv::core::run_to_end_for(io, run(in, path), std::chrono::seconds(10)))
    zv::core::fatal("rpc server fuzz: a connection hangs");
  return 0;
}
