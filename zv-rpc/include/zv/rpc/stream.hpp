#pragma once
// Reading and writing the framed RPC on a local socket: each body is sent after a
// "Content-Length: N\r\n\r\n" header block; the BLE daemon's protocol reads lines.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include <zv/rpc/connection.hpp>

namespace zv::rpc::codec {

using Socket = asio::local::stream_protocol::socket;

// The failure of a stream operation.
struct IoError {
  enum class Kind : std::uint8_t {
    invalid_data, unexpected_eof, write_zero, timed_out, not_connected, too_long, refused, other
  };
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

// The memory that unfinished frames may hold, shared by every connection of a server: a peer
// announcing a large body gets room only as its bytes arrive, and only while all of them together
// stay within the limit. So that a few peers cannot keep everyone else out, one connection holds
// at most its share, and past its first small_frame bytes only while a quarter of the limit stays
// free: a short request (every request the daemons' own clients send) finds room whatever big
// frames are left unfinished. Safe to use from any thread.
class FrameBudget {
 public:
  static constexpr std::size_t small_frame = 64 * 1024;
  // The share: a quarter of the limit, or the largest frame a reader may hold when that is more.
  explicit FrameBudget(std::size_t limit);
  FrameBudget(std::size_t limit, std::size_t share) : limit_(limit), share_(share) {}
  // Takes `n` bytes for a connection that holds `rest` bytes besides; false, taking nothing, when
  // that would pass the limit or the connection's share.
  bool take(std::size_t n, std::size_t rest = 0);
  void give_back(std::size_t n);
  std::size_t held() const { return held_.load(); }
  std::size_t limit() const { return limit_; }
  std::size_t share() const { return share_; }

 private:
  const std::size_t limit_;
  const std::size_t share_;
  std::atomic<std::size_t> held_{0};
};

// What a reader bounds beyond the size of one frame (max_header, max_body). The defaults bound
// nothing more: a client's reader is bounded by its call's time limit instead.
struct FrameLimits {
  // Pays for what the reader holds of unfinished frames: the header bytes, the bytes read past a
  // frame and the body so far. None: nothing is counted.
  std::shared_ptr<FrameBudget> budget;
  // The longest a frame may take to arrive whole, from its first byte; bounded only for a reader
  // given its connection's deadline. Between frames the connection's own limit applies.
  std::chrono::milliseconds frame_time = std::chrono::milliseconds::max();
};

// A text whose storage is paid from a budget: it grows only by what the budget grants, never past
// a ceiling, and gives its storage back when it is emptied, taken or dropped.
class PaidText {
 public:
  // `tally`, when given, counts what every text of one connection holds.
  explicit PaidText(std::shared_ptr<FrameBudget> budget, std::size_t* tally = nullptr)
      : budget_(std::move(budget)), tally_(tally) {}
  PaidText(const PaidText&) = delete;
  PaidText& operator=(const PaidText&) = delete;
  ~PaidText() { release(); }

  // Room for `more` bytes past the current size: the storage doubles, up to `ceiling` bytes (or
  // what the size needs, when that is more). False, with nothing changed, when the budget refuses.
  bool make_room(std::size_t more, std::size_t ceiling);
  std::string& text() { return text_; }
  // The text; its storage no longer counts.
  std::string take();
  // Frees the storage when the text is empty.
  void release_if_empty();

 private:
  void release();
  std::shared_ptr<FrameBudget> budget_;
  std::size_t* tally_;
  std::string text_;
  std::size_t paid_ = 0;
};

// Reads frames from one socket; keeps the bytes read past a frame for the next one. After the
// socket reported its end it is never read again.
class FrameReader {
 public:
  // `deadline`: the connection's, which the reader moves to the frame's time limit when a frame
  // begins (and which the server moves between frames).
  explicit FrameReader(Socket& socket, FrameLimits limits = {}, connection::Deadline* deadline = nullptr)
      : socket_(socket), limits_(std::move(limits)), deadline_(deadline), pending_(limits_.budget, &held_) {}
  // The body; nullopt when the stream ended before a frame's first byte or between two of its
  // header lines, or the deadline passed there. A header line is complete only with its line
  // feed: the stream ending inside one fails with unexpected_eof "early eof in header" (and
  // inside the body with "early eof"). Fails with timed_out "Frame not whole within N ms" when
  // the deadline passes once the frame began, and with refused "Frame refused: …" when the
  // budget cannot pay for the next bytes.
  asio::awaitable<IoResult<std::optional<std::string>>> read_frame();

 private:
  // Appends what has arrived to `into`, at most `most` bytes and never past `ceiling` in all;
  // 0 at the end of the stream.
  asio::awaitable<IoResult<std::size_t>> receive(PaidText& into, std::size_t most, std::size_t ceiling, bool in_frame);

  Socket& socket_;
  FrameLimits limits_;
  connection::Deadline* deadline_;
  std::size_t held_ = 0;          // what pending_ and the body being read hold of the budget
  PaidText pending_;              // bytes read past the last frame or header line
  std::array<char, 8192> piece_;  // one read's bytes, before they are paid for
  bool ended_ = false;
};

// "Content-Length: N\r\n\r\n" and the body.
std::string frame(std::string_view body);

// Writes frame(body).
asio::awaitable<IoResult<void>> write_frame(Socket& socket, std::string_view body);

}  // namespace zv::rpc::codec
