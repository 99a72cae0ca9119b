#pragma once
// Reading and writing the framed RPC on a local socket: each body is sent after a
// "Content-Length: N\r\n\r\n" header block; the BLE daemon's protocol reads lines.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

namespace zv::rpc::codec {

using Socket = asio::local::stream_protocol::socket;

// The failure of a stream operation.
struct IoError {
  enum class Kind : std::uint8_t { invalid_data, unexpected_eof, write_zero, timed_out, not_connected, too_long, other };
  Kind kind = Kind::other;
  std::string text;
  std::string message() const { return text; }
};
inline std::string message(const IoError& e) { return e.message(); }

template <class T>
using IoResult = std::expected<T, IoError>;

// Reads lines from one socket; the bytes read past a line wait for the next call.
class LineReader {
 public:
  explicit LineReader(Socket& socket) : socket_(socket) {}
  // The next line with its line feed; at the end of input, what is left without one, then
  // nullopt, and nullopt again on every later call without reading. Fails with too_long once `limit` bytes (line feed included) came without the line
  // ending, and with the socket's error.
  asio::awaitable<IoResult<std::optional<std::string>>> next(std::size_t limit);
  // Moves up to `n` bytes read past the last line to `out`; how many it moved.
  std::size_t take(char* out, std::size_t n);
  Socket& socket() { return socket_; }

 private:
  Socket& socket_;
  std::string buffer_;
  bool ended_ = false;
};

// Reads frames from one socket; keeps the bytes read past a frame for the next one.
class FrameReader {
 public:
  explicit FrameReader(Socket& socket) : lines_(socket) {}
  // The body; nullopt when the stream ended during a header block (before or between lines).
  // The stream ending inside a header line fails with unexpected_eof "early eof in header", inside
  // the body with unexpected_eof "early eof".
  asio::awaitable<IoResult<std::optional<std::string>>> read_frame();

 private:
  LineReader lines_;
};

// Writes "Content-Length: N\r\n\r\n" and the body.
asio::awaitable<IoResult<void>> write_frame(Socket& socket, std::string_view body);

}  // namespace zv::rpc::codec
