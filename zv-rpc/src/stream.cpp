#include <zv/rpc/stream.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#include <asio/write.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

#include <zv/core/async.hpp>
#include <zv/core/json_value.hpp>
#include <zv/core/unicode.hpp>
#include <zv/rpc/codec.hpp>

namespace zv::rpc::codec {
namespace {

constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);

IoError invalid(std::string text) { return {IoError::Kind::invalid_data, std::move(text)}; }

// Only a reader with a budget is ever refused.
IoError refused(const FrameBudget& budget) {
  return {IoError::Kind::refused, "Frame refused: no room for unfinished frames (" + std::to_string(budget.limit()) +
                                      " bytes in all, " + std::to_string(budget.share()) + " for one connection)"};
}

// The most one reader holds: a whole header with a read past it, and the largest body.
constexpr std::size_t largest_frame = max_header + 8192 + max_body;

// One read of what has arrived, up to `n` bytes; 0 at the end of the stream.
asio::awaitable<IoResult<std::size_t>> read_some(Socket& socket, char* at, std::size_t n) {
  auto [ec, got] = co_await socket.async_read_some(asio::buffer(at, n), nothrow);
  if (ec == asio::error::eof) co_return std::size_t{0};
  if (ec) co_return std::unexpected(IoError{IoError::Kind::other, ec.message()});
  co_return got;
}

}  // namespace

asio::awaitable<IoResult<std::optional<std::string>>> LineReader::next(std::size_t limit) {
  std::size_t scanned = 0;
  for (;;) {
    if (ended_) {
      // A socket that reported its end may not report it again: the next read could wait forever.
      if (buffer_.empty()) co_return std::optional<std::string>{};
      std::string line = std::move(buffer_);
      buffer_.clear();
      co_return line;
    }
    const auto lf = buffer_.find('\n', scanned);
    if (lf != std::string::npos) {
      if (lf + 1 > limit) co_return std::unexpected(IoError{IoError::Kind::too_long, "line too long"});
      std::string line = buffer_.substr(0, lf + 1);
      buffer_.erase(0, lf + 1);
      co_return line;
    }
    scanned = buffer_.size();
    if (buffer_.size() > limit) co_return std::unexpected(IoError{IoError::Kind::too_long, "line too long"});
    char chunk[8192];
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(chunk), nothrow);
    if (ec == asio::error::eof) {
      ended_ = true;
      continue;
    }
    if (ec) co_return std::unexpected(IoError{IoError::Kind::other, ec.message()});
    buffer_.append(chunk, n);
  }
}

std::size_t LineReader::take(char* out, std::size_t n) {
  const std::size_t have = std::min(n, buffer_.size());
  std::copy_n(buffer_.begin(), have, out);
  buffer_.erase(0, have);
  return have;
}

FrameBudget::FrameBudget(std::size_t limit) : limit_(limit), share_(std::max(limit / 4, largest_frame)) {}

bool FrameBudget::take(std::size_t n, std::size_t rest) {
  if (n > share_ || rest > share_ - n) return false;
  const std::size_t room = rest + n <= small_frame ? limit_ : limit_ - limit_ / 4;
  std::size_t now = held_.load();
  do {
    if (now > room || n > room - now) return false;
  } while (!held_.compare_exchange_weak(now, now + n));
  return true;
}

void FrameBudget::give_back(std::size_t n) { held_.fetch_sub(n); }

bool PaidText::make_room(std::size_t more, std::size_t ceiling) {
  const std::size_t need = text_.size() + more;
  if (need <= text_.capacity()) return true;
  const std::size_t target = std::max(need, std::min(2 * text_.capacity(), ceiling));
  // The connection's share is counted as it stands once the bytes have moved.
  if (budget_ && !budget_->take(target, tally_ ? *tally_ - paid_ : 0)) return false;
  // A fresh string gets exactly what it reserves; growing this one could round up past the
  // ceiling. Both are paid while the bytes move.
  std::string bigger;
  bigger.reserve(target);
  bigger.append(text_);
  text_.swap(bigger);
  release();
  paid_ = target;
  if (tally_) *tally_ += paid_;
  return true;
}

std::string PaidText::take() {
  std::string out = std::move(text_);
  text_.clear();
  release();
  return out;
}

void PaidText::release_if_empty() {
  if (!text_.empty() || paid_ == 0) return;
  std::string().swap(text_);
  release();
}

void PaidText::release() {
  if (budget_) budget_->give_back(paid_);
  if (tally_) *tally_ -= paid_;
  paid_ = 0;
}

asio::awaitable<IoResult<std::size_t>> FrameReader::receive(PaidText& into, std::size_t most, std::size_t ceiling,
                                                            bool in_frame) {
  const std::size_t n = std::min(most, piece_.size());
  auto got = co_await read_some(socket_, piece_.data(), n);
  if (!got) co_return std::unexpected(std::move(got.error()));
  if (*got == 0) {
    ended_ = true;
    // The deadline ends the wait by shutting the socket: inside a frame that is the frame's
    // time limit; between frames, the end the server's limit asked for.
    if (in_frame && deadline_ && deadline_->expired())
      co_return std::unexpected(IoError{IoError::Kind::timed_out, "Frame not whole within " +
                                                                      std::to_string(limits_.frame_time.count()) + " ms"});
    co_return std::size_t{0};
  }
  // Paid for once it has come: a peer that stalls holds what it sent, not what it announced.
  if (!into.make_room(*got, ceiling)) co_return std::unexpected(refused(*limits_.budget));
  into.text().append(piece_.data(), *got);
  co_return *got;
}

asio::awaitable<IoResult<std::optional<std::string>>> FrameReader::read_frame() {
  constexpr std::string_view prefix = "Content-Length: ";
  std::optional<std::uint64_t> length;
  std::size_t header_left = max_header;
  std::size_t scanned = 0;
  bool begun = false;
  bool timed = false;
  for (;;) {
    std::string& pending = pending_.text();
    // A frame has its time limit from its first byte on.
    if (!timed && !pending.empty() && deadline_) {
      deadline_->after(limits_.frame_time);
      timed = true;
    }
    const auto lf = pending.find('\n', scanned);
    if (lf == std::string::npos) {
      if (pending.size() > header_left) co_return std::unexpected(invalid("Header too large"));
      // A header line is complete only with its line feed. What the stream's end cut short is
      // none, however it ends: a cut "\r" or blank is not the blank line that ends the block.
      if (ended_ && pending.empty()) co_return std::optional<std::string>{};
      if (ended_) co_return std::unexpected(IoError{IoError::Kind::unexpected_eof, "early eof in header"});
      scanned = pending.size();
      auto got = co_await receive(pending_, piece_.size(), max_header + piece_.size(), begun || !pending.empty());
      if (!got) co_return std::unexpected(std::move(got.error()));
      continue;
    }
    if (lf + 1 > header_left) co_return std::unexpected(invalid("Header too large"));
    header_left -= lf + 1;
    const std::string_view line(pending.data(), lf + 1);
    if (!zv::core::json::is_valid_utf8(line)) co_return std::unexpected(invalid("stream did not contain valid UTF-8"));
    const std::string_view text = zv::core::trim_end(line);
    const bool blank = text.empty();
    if (text.starts_with(prefix)) length = parse_content_length(text.substr(prefix.size()));
    pending.erase(0, lf + 1);
    scanned = 0;
    begun = true;
    if (blank) break;
  }
  if (!length) co_return std::unexpected(invalid("Missing Content-Length header"));
  if (*length > max_body) co_return std::unexpected(invalid("Message too large"));
  const auto want = static_cast<std::size_t>(*length);
  PaidText body(limits_.budget, &held_);
  std::string& pending = pending_.text();
  const std::size_t early = std::min(want, pending.size());
  if (!body.make_room(early, want)) co_return std::unexpected(refused(*limits_.budget));
  body.text().append(pending, 0, early);
  pending.erase(0, early);
  pending_.release_if_empty();
  while (body.text().size() < want) {
    if (ended_) co_return std::unexpected(IoError{IoError::Kind::unexpected_eof, "early eof"});
    auto got = co_await receive(body, want - body.text().size(), want, true);
    if (!got) co_return std::unexpected(std::move(got.error()));
  }
  if (!zv::core::json::is_valid_utf8(body.text()))
    co_return std::unexpected(invalid("invalid utf-8 sequence in message body"));
  co_return std::optional<std::string>{body.take()};
}

namespace {

// A frame's header, "Content-Length: N" and the blank line, built without an allocation.
class FrameHeader {
 public:
  explicit FrameHeader(std::size_t body_size) {
    std::copy(prefix.begin(), prefix.end(), text_);
    char* end = std::to_chars(text_ + prefix.size(), text_ + sizeof text_ - 4, body_size).ptr;
    end = std::copy_n("\r\n\r\n", 4, end);
    size_ = static_cast<std::size_t>(end - text_);
  }
  std::string_view text() const { return {text_, size_}; }

 private:
  static constexpr std::string_view prefix = "Content-Length: ";
  char text_[prefix.size() + 24];
  std::size_t size_ = 0;
};

}  // namespace

std::string frame(std::string_view body) {
  const FrameHeader header(body.size());
  std::string out;
  out.reserve(header.text().size() + body.size());
  out.append(header.text());
  out.append(body);
  return out;
}

asio::awaitable<IoResult<void>> write_frame(Socket& socket, std::string_view body) {
  // The header and the body go out in one gathered write: the body is not copied behind it.
  const FrameHeader header(body.size());
  const std::array<asio::const_buffer, 2> wire{asio::buffer(header.text()), asio::buffer(body)};
  auto [ec, n] = co_await asio::async_write(socket, wire, nothrow);
  if (ec) co_return std::unexpected(IoError{IoError::Kind::other, ec.message()});
  if (n != header.text().size() + body.size())
    co_return std::unexpected(IoError{IoError::Kind::write_zero, "write zero"});
  co_return IoResult<void>{};
}

}  // namespace zv::rpc::codec
