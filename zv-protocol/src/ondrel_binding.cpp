#include "zv/protocol/ondrel_binding.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/core/debug.hpp>
#include <zv/core/hex.hpp>

namespace zv::protocol::ondrel_binding {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::expected<Bytes, std::string> frame(std::uint8_t type, std::initializer_list<std::uint8_t> head,
                                        std::span<const std::uint8_t> rest) {
  const std::size_t len = head.size() + rest.size();
  if (len > 255) return std::unexpected(fmt::format("payload too long: {}", len));
  Bytes out{type, static_cast<std::uint8_t>(len)};
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The payload of exactly one frame of `type` holding at least `min` bytes.
std::optional<std::span<const std::uint8_t>> payload(std::span<const std::uint8_t> f, std::uint8_t type,
                                                     std::size_t min) {
  if (f.size() < 2 || f[0] != type || f.size() != 2 + std::size_t{f[1]} || f[1] < min) return std::nullopt;
  return f.subspan(2);
}

std::optional<Request> request(std::span<const std::uint8_t> f, std::uint8_t type) {
  auto p = payload(f, type, 1);
  if (!p) return std::nullopt;
  return Request{.command = (*p)[0], .body = Bytes(p->begin() + 1, p->end())};
}

std::optional<Ack> ack(std::span<const std::uint8_t> f, std::uint8_t type) {
  auto p = payload(f, type, 2);
  if (!p) return std::nullopt;
  return Ack{.status = (*p)[0], .command = (*p)[1], .data = Bytes(p->begin() + 2, p->end())};
}

}  // namespace

std::expected<Bytes, std::string> encode_binding_request(const Request& r) {
  return frame(binding_cmd_req, {r.command}, r.body);
}
std::expected<Bytes, std::string> encode_binding_ack(const Ack& a) {
  return frame(binding_ack, {a.status, a.command}, a.data);
}
std::expected<Bytes, std::string> encode_dfu_control_request(const Request& r) {
  return frame(dfu_control_req, {r.command}, r.body);
}
std::expected<Bytes, std::string> encode_dfu_control_ack(const Ack& a) {
  return frame(dfu_control_ack, {a.status, a.command}, a.data);
}

std::optional<Request> decode_binding_request(std::span<const std::uint8_t> f) { return request(f, binding_cmd_req); }
std::optional<Ack> decode_binding_ack(std::span<const std::uint8_t> f) { return ack(f, binding_ack); }
std::optional<Request> decode_dfu_control_request(std::span<const std::uint8_t> f) {
  return request(f, dfu_control_req);
}
std::optional<Ack> decode_dfu_control_ack(std::span<const std::uint8_t> f) { return ack(f, dfu_control_ack); }

ondrel_info::InfoResult<DfuStatusDetail> DfuStatusDetail::parse(std::span<const std::uint8_t> data) {
  using ondrel_info::InfoPayloadError;
  if (data.size() < size) return std::unexpected(InfoPayloadError::too_short(record_name, size, data.size()));
  if (data.size() > size) return std::unexpected(InfoPayloadError::length_mismatch(record_name, size, data.size()));
  zv::core::ByteReader r(data);
  DfuStatusDetail s;
  s.mode = r.u8();
  s.phase = r.u8();
  s.outcome = r.u8();
  s.session = r.array<8>();
  s.image_confirmed = r.u8() != 0;
  return s;
}

std::vector<std::uint8_t> DfuStatusDetail::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.u8(mode).u8(phase).u8(outcome).bytes(session).u8(image_confirmed ? 1 : 0);
  return std::move(w).take();
}

nlohmann::json DfuStatusDetail::to_json_value() const {
  return {{"dfu_session_id", zv::core::hex::encode(session)},
          {"image_confirmed", image_confirmed},
          {"mode", mode},
          {"outcome", outcome},
          {"phase", phase}};
}

void debug_write(std::string& out, const DfuStatusDetail& s) {
  zv::core::DebugStruct(out, "DfuStatusDetail")
      .field("mode", s.mode)
      .field("phase", s.phase)
      .field("outcome", s.outcome)
      .field("session", s.session)
      .field("image_confirmed", s.image_confirmed)
      .finish();
}

}  // namespace zv::protocol::ondrel_binding
