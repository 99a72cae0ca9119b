#include <zv/rpc/stream.hpp>

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

#include <zv/core/json_value.hpp>
#include <zv/core/unicode.hpp>
#include <zv/rpc/codec.hpp>

namespace zv::rpc::codec {
namespace {

constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);

IoError invalid(std::string text) { return {IoError::Kind::invalid_data, std::move(text)}; }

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

asio::awaitable<IoResult<std::optional<std::string>>> FrameReader::read_frame() {
  std::optional<std::uint64_t> length;
  std::size_t header_left = max_header;
  for (;;) {
    auto line = co_await lines_.next(header_left);
    if (!line && line.error().kind == IoError::Kind::too_long) co_return std::unexpected(invalid("Header too large"));
    if (!line) co_return std::unexpected(std::move(line.error()));
    if (!*line) co_return std::optional<std::string>{};
    // A header line is complete only with its line feed. What the stream's end cut short is
    // none, however it ends: a cut "\r" or blank is not the blank line that ends the block.
    if ((*line)->back() != '\n')
      co_return std::unexpected(IoError{IoError::Kind::unexpected_eof, "early eof in header"});
    header_left -= std::min(header_left, (*line)->size());
    if (!zv::core::json::is_valid_utf8(**line))
      co_return std::unexpected(invalid("stream did not contain valid UTF-8"));
    const std::string_view text = zv::core::trim_end(**line);
    if (text.empty()) break;
    constexpr std::string_view prefix = "Content-Length: ";
    if (text.starts_with(prefix)) length = parse_content_length(text.substr(prefix.size()));
  }
  if (!length) co_return std::unexpected(invalid("Missing Content-Length header"));
  if (*length > max_body) co_return std::unexpected(invalid("Message too large"));
  std::string body(static_cast<std::size_t>(*length), '\0');
  const std::size_t have = lines_.take(body.data(), body.size());
  if (have < body.size()) {
    auto [ec, n] =
        co_await asio::async_read(lines_.socket(), asio::buffer(body.data() + have, body.size() - have), nothrow);
    (void)n;
    if (ec == asio::error::eof) co_return std::unexpected(IoError{IoError::Kind::unexpected_eof, "early eof"});
    if (ec) co_return std::unexpected(IoError{IoError::Kind::other, ec.message()});
  }
  if (!zv::core::json::is_valid_utf8(body))
    co_return std::unexpected(invalid("invalid utf-8 sequence in message body"));
  co_return std::optional<std::string>{std::move(body)};
}

asio::awaitable<IoResult<void>> write_frame(Socket& socket, std::string_view body) {
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame.append(body);
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(frame), nothrow);
  if (ec) co_return std::unexpected(IoError{IoError::Kind::other, ec.message()});
  if (n != frame.size()) co_return std::unexpected(IoError{IoError::Kind::write_zero, "write zero"});
  co_return IoResult<void>{};
}

}  // namespace zv::rpc::codec
