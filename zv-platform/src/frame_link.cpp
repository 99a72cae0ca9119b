// Length-prefixed CBOR frames over a stream socket: the wire of the `virtual` platform backends
// and of the test kit's servers that play the other side.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <zv/platform/frame_link.hpp>

namespace zv::platform::wire {

namespace cb = zv::core::cbor;

namespace {

// A send that the peer has not taken within this long means it has stopped reading.
constexpr int send_timeout_seconds = 5;
// What one read asks for when no longer frame is being received.
constexpr std::size_t read_piece = 64 * 1024;

// The frames in the bytes a stream gives, in whatever pieces they come. Reads take what the
// socket holds, several frames or a part of one, instead of a length and then a body: one system
// call per message or fewer, where each costs more than the message.
class FrameSplitter {
 public:
  // Where the next read puts its bytes.
  std::span<std::uint8_t> room() { return std::span(buf_).subspan(have_); }
  // Takes the `n` bytes a read put in room() and hands each whole frame's message to `on_message`;
  // false when a frame breaks the rules.
  bool took(std::size_t n, const std::function<void(Message)>& on_message) {
    have_ += n;
    std::size_t at = 0;
    while (have_ - at >= 4) {
      const std::uint8_t* head = buf_.data() + at;
      const std::uint32_t len = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                                std::uint32_t{head[2]} << 8 | std::uint32_t{head[3]};
      if (len == 0 || len > max_frame) return false;
      if (have_ - at - 4 < len) {
        // A frame longer than the buffer: room for all of it.
        if (buf_.size() < 4 + std::size_t{len}) buf_.resize(std::max(buf_.size(), read_piece) + len);
        break;
      }
      auto m = decode_body(std::span(buf_).subspan(at + 4, len));
      if (!m) return false;
      at += 4 + std::size_t{len};
      on_message(std::move(*m));
    }
    std::memmove(buf_.data(), buf_.data() + at, have_ - at);
    have_ -= at;
    return true;
  }

 private:
  std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(read_piece);
  std::size_t have_ = 0;  // bytes received and not yet taken, from the start of buf_
};

}  // namespace

// The reading on a loop: an operation of the loop holds it, and so does the link, which keeps
// the socket open while it may still send. The lock is held while a handler runs, so that the
// link's end waits for one that runs on a loop thread, and no handler runs after it.
struct FrameLink::LoopReader : std::enable_shared_from_this<FrameLink::LoopReader> {
  LoopReader(asio::io_context& loop, int fd, OnMessage on_message, OnClose on_close)
      : socket(loop, fd), on_message(std::move(on_message)), on_close(std::move(on_close)) {}

  void read() {
    auto room = frames.room();
    socket.async_read_some(asio::buffer(room.data(), room.size()),
                           [self = shared_from_this()](std::error_code ec, std::size_t n) { self->took(ec, n); });
  }

  void took(std::error_code ec, std::size_t n) {
    std::lock_guard lk(m);
    if (ended) return;
    // A handler may end the link (its owner lets go of it): the messages after that are nobody's.
    const bool ok = !ec && n > 0 && frames.took(n, [this](Message msg) {
      if (!ended) on_message(std::move(msg));
    });
    if (!ok) {
      ::shutdown(socket.native_handle(), SHUT_RDWR);
      end();
    } else if (!ended) {
      read();
    }
  }

  // Reports the close once; no handler runs after it.
  void end() {
    if (ended) return;
    ended = true;
    on_close();
  }

  asio::posix::stream_descriptor socket;
  FrameSplitter frames;
  std::recursive_mutex m;
  OnMessage on_message;
  OnClose on_close;
  bool ended = false;
};

std::vector<std::uint8_t> encode_frame(const Message& m) {
  std::vector<std::uint8_t> out(4);
  cb::encode_to(cb::CborValue(m), out);
  const auto n = static_cast<std::uint32_t>(out.size() - 4);
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
  return out;
}

std::optional<Message> decode_body(std::span<const std::uint8_t> body) {
  cb::DecodeOptions o;
  o.max_depth = 16;
  auto v = cb::decode(body, o);
  if (!v) return std::nullopt;
  auto* a = v->get_if<cb::CborArray>();
  if (!a || a->empty()) return std::nullopt;
  const auto* k = (*a)[0].get_if<cb::CborInteger>();
  if (!k || k->negative || k->raw > 0xFF) return std::nullopt;
  return std::move(*a);
}

const cb::CborValue* Fields::next() {
  if (at_ >= m_.size()) {
    ok_ = false;
    return nullptr;
  }
  return &m_[at_++];
}

std::uint64_t Fields::u64() {
  const auto* v = next();
  const auto* n = v ? v->get_if<cb::CborInteger>() : nullptr;
  if (!n || n->negative) {
    ok_ = false;
    return 0;
  }
  return n->raw;
}

bool Fields::boolean() {
  const auto* v = next();
  const auto* b = v ? v->get_if<bool>() : nullptr;
  if (!b) {
    ok_ = false;
    return false;
  }
  return *b;
}

std::string Fields::text() {
  const auto* v = next();
  const auto* s = v ? v->get_if<std::string>() : nullptr;
  if (!s) {
    ok_ = false;
    return {};
  }
  return *s;
}

core::Bytes Fields::bytes() {
  const auto* v = next();
  const auto* b = v ? v->get_if<cb::CborBytes>() : nullptr;
  if (!b) {
    ok_ = false;
    return {};
  }
  return *b;
}

const cb::CborValue& Fields::value() {
  static const cb::CborValue none;
  const auto* v = next();
  return v ? *v : none;
}

FrameLink::FrameLink(int fd, OnMessage on_message, OnClose on_close, asio::io_context* loop)
    : fd_(fd), on_message_(std::move(on_message)), on_close_(std::move(on_close)) {
  timeval tv{send_timeout_seconds, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (loop) {
    loop_reader_ = std::make_shared<LoopReader>(*loop, fd_, std::move(on_message_), std::move(on_close_));
    loop_reader_->read();
    return;
  }
  reader_ = std::thread([this] { read_loop(); });
}

FrameLink::~FrameLink() {
  shutdown();
  if (loop_reader_) {
    // As the reader thread does when the connection ends: the close is reported, once. The
    // socket is the reader's, closed when the last of it goes (the loop's pending read included).
    std::lock_guard lk(loop_reader_->m);
    loop_reader_->end();
    return;
  }
  if (reader_.joinable()) {
    // The last owner may let go from a handler that runs on the reader thread itself.
    if (reader_.get_id() == std::this_thread::get_id())
      reader_.detach();
    else
      reader_.join();
  }
  ::close(fd_);
}

void FrameLink::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

bool FrameLink::send(const Message& m) {
  const auto frame = encode_frame(m);
  if (frame.size() - 4 > max_frame) return false;
  std::lock_guard lk(send_m_);
  std::size_t at = 0;
  while (at < frame.size()) {
    const ssize_t n = ::send(fd_, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A socket that a loop reads is non-blocking, and its send timeout does not apply: the
      // wait for room is bounded here instead.
      pollfd room{fd_, POLLOUT, 0};
      const int ready = ::poll(&room, 1, send_timeout_seconds * 1000);
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
    }
    if (n <= 0) {
      shutdown();
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
  return true;
}

void FrameLink::read_loop() {
  FrameSplitter frames;
  for (;;) {
    // The wait for input is a poll, not a blocking recv: a thread asleep in recv on a Unix stream
    // socket also wakes each time the peer takes bytes this end sent (room to write came back),
    // to find nothing and sleep again, which cost both processes a pair of context switches per
    // message. A poll for input alone is not woken by that.
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto room = frames.room();
    const ssize_t r = ::recv(fd_, room.data(), room.size(), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !frames.took(static_cast<std::size_t>(r), on_message_)) break;
  }
  shutdown();
  on_close_();
}

void LockedFrameLink::start(int fd, FrameLink::OnMessage on_message, FrameLink::OnClose on_close) {
  std::lock_guard lk(m_);
  link_ = std::make_unique<FrameLink>(fd, std::move(on_message), std::move(on_close));
}

bool LockedFrameLink::send(const Message& m) {
  std::lock_guard lk(m_);
  return link_ && link_->send(m);
}

void LockedFrameLink::shutdown() {
  std::lock_guard lk(m_);
  if (link_) link_->shutdown();
}

void LockedFrameLink::close() {
  std::unique_ptr<FrameLink> link;
  {
    std::lock_guard lk(m_);
    link = std::move(link_);
  }
  link.reset();
}

std::expected<int, int> connect_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return std::unexpected(ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(err);
  }
  return fd;
}

}  // namespace zv::platform::wire
