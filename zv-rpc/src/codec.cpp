#include <zv/rpc/codec.hpp>

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

#include <zv/core/json_value.hpp>
#include <zv/core/unicode.hpp>

namespace zv::core::json {

Result<zv::rpc::codec::RpcId> Reader<zv::rpc::codec::RpcId>::read(Source& s) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  using K = Found::Kind;
  if (f->kind == K::signed_integer) return zv::rpc::codec::RpcId{f->i};
  if (f->kind == K::unsigned_integer && f->u <= static_cast<std::uint64_t>(INT64_MAX))
    return zv::rpc::codec::RpcId{static_cast<std::int64_t>(f->u)};
  if (f->kind == K::string) return zv::rpc::codec::RpcId{f->s};
  return std::unexpected(s.error("data did not match any variant of untagged enum RpcId"));
}

void Emit<zv::rpc::codec::RpcId>::write(Writer& w, const zv::rpc::codec::RpcId& id) {
  if (const auto* n = std::get_if<std::int64_t>(&id)) w.integer(*n);
  else w.string(std::get<std::string>(id));
}

}  // namespace zv::core::json

namespace zv::rpc::codec {
namespace {

namespace j = zv::core::json;
constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);

IoError invalid(std::string text) { return {IoError::Kind::invalid_data, std::move(text)}; }

}  // namespace

const j::Record<RpcError>& json_record(j::For<RpcError>) {
  static const auto r = error_record<RpcError>();
  return r;
}

const j::Record<RpcRequest>& json_record(j::For<RpcRequest>) {
  static const auto r = request_record<RpcRequest>();
  return r;
}

const j::Record<RpcResponse>& json_record(j::For<RpcResponse>) {
  static const j::Record<RpcResponse> r{"RpcResponse", {
      j::required("jsonrpc", &RpcResponse::jsonrpc),
      j::optional("result", &RpcResponse::result).skip_if_absent(),
      j::optional("error", &RpcResponse::error).skip_if_absent(),
      j::optional("id", &RpcResponse::id),
  }};
  return r;
}

std::string encode_request(const RpcRequest& request) {
  return j::to_text(request).value_or(std::string{});
}
std::string encode_response(const RpcResponse& response) {
  return j::to_text(response).value_or(std::string{});
}
j::Result<RpcRequest> decode_request(std::string_view body) { return j::read<RpcRequest>(body); }
j::Result<RpcResponse> decode_response(std::string_view body) { return j::read<RpcResponse>(body); }

std::optional<std::uint64_t> parse_content_length(std::string_view rest) {
  rest = zv::core::trim(rest);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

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
