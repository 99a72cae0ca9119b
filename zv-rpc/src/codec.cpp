/*
 * Turns requests, responses and their ids into JSON text and back, and parses the number in a
 * Content-Length header. The json_record functions describe the fields of each type, and the
 * encode and decode functions hand the work to the JSON library.
 */
#include <zv/rpc/codec.hpp>

#include <zv/core/unicode.hpp>

namespace zv::core::json {

Result<zv::rpc::codec::RpcId> Reader<zv::rpc::codec::RpcId>::read(Source& s) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  using K = Found::Kind;
  if (f->kind == K::signed_integer) return zv::rpc::codec::RpcId{f->i};
  // The id is kept as a signed integer, so 9223372036854775807 is accepted, while
  // 9223372036854775808 falls through to the error below.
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

}  // namespace

const j::Record<RpcError>& json_record(j::For<RpcError>) {
  // Built once, on the first call, and kept for the rest of the program, so the returned reference
  // stays valid.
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
  // A failure to encode comes back as an empty string, not as an error.
  return j::to_text(request).value_or(std::string{});
}
std::string encode_response(const RpcResponse& response) {
  return j::to_text(response).value_or(std::string{});
}
j::Result<RpcRequest> decode_request(std::string_view body) { return j::read<RpcRequest>(body); }
j::Result<RpcResponse> decode_response(std::string_view body) { return j::read<RpcResponse>(body); }

// Gives nullopt for an empty value, a character that is no digit, or a number past 64 bits. One
// leading plus is allowed: "+12" gives 12, while "+" and "-1" give nullopt.
std::optional<std::uint64_t> parse_content_length(std::string_view rest) {
  rest = zv::core::trim(rest);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, since unsigned arithmetic would wrap unnoticed. With v at
    // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes; a digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace zv::rpc::codec
