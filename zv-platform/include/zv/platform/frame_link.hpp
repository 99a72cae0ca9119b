#pragma once
// The wire of the `virtual` platform backends (Bluetooth, USB) and of the test kit's servers
// that play the other side: over a Unix stream socket, each message is a frame of a 4-byte
// big-endian length N and N bytes holding one CBOR array [kind, ...fields]. N is at least 1 and
// at most `max_frame`; a frame outside these bounds, or one whose bytes are not a single CBOR
// array led by an unsigned kind below 256, ends the connection. What the kinds and fields mean
// is each backend's own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <zv/core/bytes.hpp>
#include <zv/core/cbor.hpp>

namespace asio {
class io_context;
}  // namespace asio

namespace zv::platform::wire {

// Large enough for any list of services or devices and for any USB transfer.
inline constexpr std::size_t max_frame = 1 << 20;

using Message = core::cbor::CborArray;

// The frame's bytes: length prefix and CBOR array.
std::vector<std::uint8_t> encode_frame(const Message& m);
// The message of a frame body, or nothing when it is no array led by an unsigned kind.
std::optional<Message> decode_body(std::span<const std::uint8_t> body);

// Field access for decoding; a missing or mistyped field gives the type's empty value, and the
// `ok` flag of the reader turns false.
class Fields {
 public:
  explicit Fields(const Message& m, std::size_t first = 1) : m_(m), at_(first) {}
  std::uint64_t u64();
  bool boolean();
  std::string text();
  core::Bytes bytes();
  const core::cbor::CborValue& value();
  bool ok() const { return ok_; }

 protected:
  void fail() { ok_ = false; }

 private:
  const core::cbor::CborValue* next();
  const Message& m_;
  std::size_t at_;
  bool ok_ = true;
};

// One end of a connection: a thread reads frames and hands each message to `on_message`; when
// the peer closes, a frame breaks the rules, or a send fails, `on_close` runs once on that
// thread. Sends may come from any thread; one that cannot go out within a few seconds (a peer
// that stopped reading) ends the connection.
//
// Given a loop that outlives the link and keeps running (a runtime's loop), the link reads on
// that loop instead of a thread of its own, and the handlers run on the loop's threads: a message
// then reaches the task that waits for it without a hand-off from one thread to another, which
// costs a wake-up per message. Either way no handler runs once the link is destroyed.
class FrameLink {
 public:
  using OnMessage = std::function<void(Message)>;
  using OnClose = std::function<void()>;
  // Takes the connected socket.
  FrameLink(int fd, OnMessage on_message, OnClose on_close, asio::io_context* loop = nullptr);
  ~FrameLink();
  FrameLink(const FrameLink&) = delete;
  FrameLink& operator=(const FrameLink&) = delete;

  // False when the connection is gone.
  bool send(const Message& m);
  // Ends the connection; the reader thread reports it through `on_close`.
  void shutdown();

 private:
  struct LoopReader;
  void read_loop();
  int fd_;
  OnMessage on_message_;
  OnClose on_close_;
  std::mutex send_m_;
  std::thread reader_;
  std::shared_ptr<LoopReader> loop_reader_;
};

// A FrameLink whose owner exists before it and is ended from other threads than the reader's
// (a server's connection): starting, sending, shutting down and letting go take one lock, so
// that a reply the reader thread sends before `start` has stored the link waits for it, and one
// sent after `close` is dropped.
class LockedFrameLink {
 public:
  void start(int fd, FrameLink::OnMessage on_message, FrameLink::OnClose on_close);
  // False when the link is not started, closed or gone.
  bool send(const Message& m);
  void shutdown();
  // Ends the connection and waits for the reader thread, which may still be reporting the
  // close (outside the lock: that thread may be sending).
  void close();

 private:
  std::mutex m_;
  std::unique_ptr<FrameLink> link_;
};

// Connects a stream socket to the Unix socket at `path`: the descriptor, or the error number
// (ENAMETOOLONG for a path the socket address cannot hold).
std::expected<int, int> connect_unix(const std::string& path);

}  // namespace zv::platform::wire
