#include "zv/protocol/smp.hpp"

#include <fmt/format.h>

#include <zv/core/bytes.hpp>
#include <zv/core/cbor.hpp>

namespace zv::protocol::smp {

namespace {

namespace cbor = zv::core::cbor;
using Kind = SmpError::Kind;

// Nesting of any SMP reply is shallow; refuse deeper input early.
constexpr std::size_t max_cbor_depth = 32;

struct Request {
  std::uint8_t op;
  std::uint16_t group;
  std::uint8_t id;
};
constexpr Request os_reset{2, 0, 5};
constexpr Request image_state_read{0, 1, 0};
constexpr Request image_state_write{2, 1, 0};
constexpr Request image_upload{2, 1, 1};

SmpResult<std::vector<std::uint8_t>> frame(Request req, std::uint8_t seq, const cbor::CborMap& map) {
  return encode_frame(req.op, req.group, seq, req.id, cbor::encode(cbor::CborValue(map)));
}

std::vector<std::uint8_t> small_frame(Request req, std::uint8_t seq) {
  // An empty map always fits.
  return *frame(req, seq, {});
}

cbor::CborValue key(std::string_view k) { return cbor::CborValue::text(k); }

SmpResult<cbor::CborMap> decode_map(std::span<const std::uint8_t> body) {
  auto v = decode_body(body);
  if (!v) return std::unexpected(v.error());
  auto* m = v->get_if<cbor::CborMap>();
  if (!m) return std::unexpected(SmpError::invalid("expected map"));
  return std::move(*m);
}

const std::string* text_key(const cbor::CborValue& k) { return k.get_if<std::string>(); }

}  // namespace

std::string SmpError::message() const {
  switch (kind) {
    case Kind::Timeout: return "timeout waiting for SMP response";
    case Kind::Transport: return "transport error: " + text;
    case Kind::InvalidResponse: return "invalid response: " + text;
    case Kind::FirmwareRejected: return fmt::format("firmware rejected: rc={}", rc);
    case Kind::BodyTooLarge: return fmt::format("SMP body too large: {} bytes (at most {})", size, smp_max_body);
  }
  return "SMP error";
}

SmpResult<std::vector<std::uint8_t>> encode_frame(std::uint8_t op, std::uint16_t group, std::uint8_t seq,
                                                  std::uint8_t id, std::span<const std::uint8_t> body) {
  if (body.size() > smp_max_body) return std::unexpected(SmpError{.kind = Kind::BodyTooLarge, .size = body.size()});
  zv::core::ByteWriter w(smp_header_size + body.size());
  w.u8(op).u8(0).u16_be(static_cast<std::uint16_t>(body.size())).u16_be(group).u8(seq).u8(id).bytes(body);
  return std::move(w).take();
}

std::optional<SmpHeader> decode_header(std::span<const std::uint8_t> bytes) {
  zv::core::ByteReader r(bytes);
  SmpHeader h{.op = r.u8(), .flags = r.u8(), .len = r.u16_be(), .group = r.u16_be(), .seq = r.u8(), .id = r.u8()};
  if (r.failed()) return std::nullopt;
  return h;
}

SmpResult<cbor::CborValue> decode_body(std::span<const std::uint8_t> body) {
  cbor::DecodeOptions opts;
  opts.max_depth = max_cbor_depth;
  auto v = cbor::decode_prefix(body, opts);
  if (!v) return std::unexpected(SmpError::invalid("CBOR decode: " + cbor::message(v.error())));
  return std::move(v->value);
}

std::vector<std::uint8_t> build_os_reset(std::uint8_t seq) { return small_frame(os_reset, seq); }

std::vector<std::uint8_t> build_image_state_read(std::uint8_t seq) { return small_frame(image_state_read, seq); }

SmpResult<std::vector<std::uint8_t>> build_image_state_set(std::span<const std::uint8_t> hash, std::uint8_t seq) {
  cbor::CborMap m;
  m.emplace_back(key("hash"), cbor::CborValue::bytes(hash));
  m.emplace_back(key("confirm"), cbor::CborValue::boolean(false));
  return frame(image_state_write, seq, m);
}

SmpResult<std::vector<std::uint8_t>> build_image_confirm(std::optional<std::span<const std::uint8_t>> hash,
                                                         std::uint8_t seq) {
  cbor::CborMap m;
  if (hash) m.emplace_back(key("hash"), cbor::CborValue::bytes(*hash));
  m.emplace_back(key("confirm"), cbor::CborValue::boolean(true));
  return frame(image_state_write, seq, m);
}

SmpResult<std::vector<std::uint8_t>> build_image_upload(std::uint32_t image, std::uint64_t off,
                                                        std::span<const std::uint8_t> data,
                                                        std::optional<std::uint64_t> total_len,
                                                        const std::optional<std::array<std::uint8_t, 32>>& sha,
                                                        std::uint8_t seq) {
  // Refuse before copying the chunk into a body that could not be sent anyway.
  if (data.size() > smp_max_body) return std::unexpected(SmpError{.kind = Kind::BodyTooLarge, .size = data.size()});
  cbor::CborMap m;
  m.emplace_back(key("image"), cbor::CborValue::unsigned_integer(image));
  m.emplace_back(key("off"), cbor::CborValue::unsigned_integer(off));
  m.emplace_back(key("data"), cbor::CborValue::bytes(data));
  if (total_len) m.emplace_back(key("len"), cbor::CborValue::unsigned_integer(*total_len));
  if (sha) m.emplace_back(key("sha"), cbor::CborValue::bytes(*sha));
  return frame(image_upload, seq, m);
}

SmpResult<SmpFrame> parse_frame(std::span<const std::uint8_t> bytes) {
  const auto h = decode_header(bytes);
  if (!h) return std::unexpected(SmpError::invalid("too short"));
  if (h->op > 3) return std::unexpected(SmpError::invalid("invalid header"));
  SmpFrame f{.op = h->op, .flags = h->flags, .len = h->len, .group = h->group, .seq = h->seq, .id = h->id, .body = {}};
  f.body.assign(bytes.begin() + smp_header_size, bytes.end());
  return f;
}

SmpResult<std::vector<SmpImageSlot>> parse_image_state_response(std::span<const std::uint8_t> body) {
  auto map = decode_map(body);
  if (!map) return std::unexpected(map.error());
  std::vector<SmpImageSlot> out;
  for (const auto& [k, v] : *map) {
    const auto* name = text_key(k);
    const auto* images = v.get_if<cbor::CborArray>();
    if (!name || *name != "images" || !images) continue;
    for (const auto& element : *images) {
      const auto* fields = element.get_if<cbor::CborMap>();
      if (!fields) continue;
      SmpImageSlot slot;
      for (const auto& [fk, fv] : *fields) {
        const auto* field = text_key(fk);
        if (!field) continue;
        if (*field == "slot") {
          if (const auto* i = fv.get_if<cbor::CborInteger>()) slot.slot = static_cast<std::uint32_t>(i->low_bits());
        } else if (*field == "version") {
          if (const auto* s = fv.get_if<std::string>()) slot.version = *s;
        } else if (*field == "hash") {
          if (const auto* b = fv.get_if<cbor::CborBytes>()) slot.hash = *b;
        } else if (*field == "active" || *field == "pending" || *field == "confirmed") {
          if (const auto* b = fv.get_if<bool>()) {
            if (*field == "active") slot.active = *b;
            else if (*field == "pending") slot.pending = *b;
            else slot.confirmed = *b;
          }
        }
      }
      out.push_back(std::move(slot));
    }
  }
  return out;
}

SmpResult<SmpUploadResponse> parse_upload_response(std::span<const std::uint8_t> body) {
  auto map = decode_map(body);
  if (!map) return std::unexpected(map.error());
  SmpUploadResponse out;
  for (const auto& [k, v] : *map) {
    const auto* name = text_key(k);
    const auto* i = v.get_if<cbor::CborInteger>();
    if (!name || !i) continue;
    if (*name == "rc") out.rc = static_cast<std::int32_t>(static_cast<std::uint32_t>(i->low_bits()));
    else if (*name == "off") out.off = i->low_bits();
  }
  if (out.rc != 0) return std::unexpected(SmpError{.kind = Kind::FirmwareRejected, .rc = out.rc});
  return out;
}

}  // namespace zv::protocol::smp
