// Both RPC message readers on arbitrary bytes from a peer, over a real socket pair that ends
// after them: the framed reader of the general daemon (Content-Length headers, then a JSON-RPC
// body) and the line reader of the BLE daemon (one JSON-RPC message a line). Each read must
// end, with messages, an error or the end of the stream; never hang or fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/write.hpp>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/core/async.hpp>
#include <zv/core/fatal.hpp>
#include <zv/rpc/codec.hpp>
#include <zv/rpc/stream.hpp>

namespace {

namespace codec = zv::rpc::codec;

// Runs `read` over a socket whose peer wrote `wire` and then closed its side.
template <class Read>
void over_socket(std::string_view wire, Read read) {
  asio::io_context io;
  codec::Socket a(io), b(io);
  asio::local::connect_pair(a, b);
  asio::error_code ec;
  // Inputs stay far below a socket buffer, so the write never waits for the reader.
  asio::write(a, asio::buffer(wire.data(), wire.size()), ec);
  a.shutdown(codec::Socket::shutdown_send, ec);
  if (!zv::core::run_to_end_for(io, read(b), std::chrono::seconds(5))) zv::core::fatal("rpc fuzz: a read hangs");
}

asio::awaitable<void> read_frames(codec::Socket& s) {
  codec::FrameReader reader(s);
  for (;;) {
    auto frame = co_await reader.read_frame();
    if (!frame || !*frame) co_return;
    (void)codec::decode_request(**frame);
    (void)codec::decode_response(**frame);
  }
}

asio::awaitable<void> read_lines(codec::Socket& s) {
  codec::LineReader reader(s);
  for (;;) {
    auto line = co_await reader.next(64 * 1024);
    if (!line || !*line) co_return;
    (void)zv::ble_daemon::rpc::read_request(**line);
    (void)zv::ble_daemon::rpc::read_response(**line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view wire(reinterpret_cast<const char*>(data), size);
  over_socket(wire, [](codec::Socket& s) { return read_frames(s); });
  over_socket(wire, [](codec::Socket& s) { return read_lines(s); });
  return 0;
}
