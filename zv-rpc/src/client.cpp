/*
 * Opens a connection to a local socket and makes calls over it, one request frame out and one
 * reply frame back. connect puts the opened socket and its reader in an Impl; call numbers and
 * encodes the request, then exchange writes it and takes the next frame that arrives as its reply.
 * Since the reply's id is not compared with the request's, calls on one client must run one after
 * another.
 */
#include <zv/rpc/client.hpp>

#include <asio/this_coro.hpp>

#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>

namespace zv::rpc::client {

struct RpcClient::Impl {
  explicit Impl(codec::Socket s) : socket(std::move(s)), reader(socket) {}
  // Declared before reader, which keeps a reference to it. Impl stays at one heap address, so
  // moving an RpcClient leaves that reference valid.
  codec::Socket socket;
  codec::FrameReader reader;
  std::atomic<std::int64_t> next_id{1};
};

namespace {

asio::awaitable<IoResult<codec::Socket>> open(std::filesystem::path path) {
  auto s = co_await platform::local_socket::connect(path);
  if (!s) co_return std::unexpected(IoError{IoError::Kind::not_connected, s.error().message()});
  co_return std::move(*s);
}

asio::awaitable<IoResult<codec::RpcResponse>> exchange(codec::Socket& socket,
                                                       codec::FrameReader& reader, std::string body) {
  auto written = co_await codec::write_frame(socket, body);
  // A server that refuses the connection (at its connection cap) writes why and closes, which
  // can fail the write with a broken pipe: what it wrote before closing is still there to read.
  auto frame = co_await reader.read_frame();
  // The write's error is reported only when no frame came back either; with a frame there, the
  // call goes on to decode it as if the write had succeeded.
  if (!written && (!frame || !*frame)) co_return std::unexpected(std::move(written.error()));
  if (!frame) co_return std::unexpected(std::move(frame.error()));
  if (!*frame) co_return std::unexpected(IoError{IoError::Kind::unexpected_eof, "Connection closed"});
  auto response = codec::decode_response(**frame);
  if (!response) co_return std::unexpected(IoError{IoError::Kind::invalid_data, response.error().message()});
  co_return std::move(*response);
}

}  // namespace

// This and the members below are defined where Impl is complete, which destroying a unique_ptr to
// it needs.
RpcClient::RpcClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RpcClient::RpcClient(RpcClient&&) noexcept = default;
RpcClient& RpcClient::operator=(RpcClient&&) noexcept = default;
RpcClient::~RpcClient() = default;

asio::awaitable<IoResult<RpcClient>> RpcClient::connect(std::filesystem::path path, std::chrono::milliseconds limit) {
  IoError late{IoError::Kind::timed_out, "timed out connecting to " + path.string()};
  auto s = co_await core::with_timeout(open(path), limit, std::move(late));
  if (!s) co_return std::unexpected(std::move(s.error()));
  co_return RpcClient(std::make_unique<Impl>(std::move(*s)));
}

asio::awaitable<IoResult<codec::RpcResponse>> RpcClient::call(std::string method, std::optional<nlohmann::json> params,
                                                              std::chrono::milliseconds limit) {
  // fetch_add gives the value before the addition: the first call sends id 1, the second id 2.
  const auto id = impl_->next_id.fetch_add(1);
  auto request = codec::RpcRequest::make(std::move(method), std::move(params), codec::RpcId{id});
  std::string body = codec::encode_request(request);
  IoError late{IoError::Kind::timed_out, "timed out waiting for the reply"};
  co_return co_await core::with_timeout(exchange(impl_->socket, impl_->reader, std::move(body)), limit,
                                        std::move(late));
}

}  // namespace zv::rpc::client
