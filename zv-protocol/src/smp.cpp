#include "zv/protocol/smp.hpp"

#include <fmt/format.h>

#include <zv/core/bytes.hpp>
#include <zv/core/cbor.hpp>
#include <zv/core/terminal_text.hpp>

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
constexpr Request image_erase{2, 1, 5};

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

// The last value of `name` among the map's text keys, as a repeated key reads.
const cbor::CborValue* entry(const cbor::CborMap& map, std::string_view name) {
  const cbor::CborValue* found = nullptr;
  for (const auto& [k, v] : map)
    if (const auto* key = text_key(k); key && *key == name) found = &v;
  return found;
}

// The map's refusal as an error, or nothing.
std::optional<SmpError> refused(const cbor::CborMap& map) {
  auto r = refusal_of(entry(map, "rc"), entry(map, "err"), entry(map, "rsn"));
  if (!r) return std::nullopt;
  return SmpError{.kind = Kind::FirmwareRejected,
                  .rc = r->rc,
                  .group = r->group,
                  .versioned = r->versioned,
                  .reason = std::move(r->reason)};
}

}  // namespace

std::optional<SmpRefusal> refusal_of(const cbor::CborValue* rc, const cbor::CborValue* err,
                                     const cbor::CborValue* rsn) {
  auto code = [](const cbor::CborValue* v) -> std::optional<std::int64_t> {
    const auto* i = v ? v->get_if<cbor::CborInteger>() : nullptr;
    if (!i) return std::nullopt;
    auto n = i->to_i64();
    if (!n || *n == 0) return std::nullopt;
    return n;
  };
  SmpRefusal out;
  if (const auto* e = err ? err->get_if<cbor::CborMap>() : nullptr; e && code(entry(*e, "rc"))) {
    out.versioned = true;
    out.rc = *code(entry(*e, "rc"));
    if (const auto* g = entry(*e, "group"); g && g->get_if<cbor::CborInteger>()) {
      if (auto n = g->get_if<cbor::CborInteger>()->to_u64(); n && *n <= 0xFFFF)
        out.group = static_cast<std::uint16_t>(*n);
    }
  } else if (auto legacy = code(rc)) {
    out.rc = *legacy;
  } else {
    return std::nullopt;
  }
  if (const auto* text = rsn ? rsn->get_if<std::string>() : nullptr) out.reason = *text;
  return out;
}

std::string reason_suffix(const SmpRefusal& refusal) {
  if (!refusal.reason) return {};
  return " (reason: " + core::escape_controls(*refusal.reason) + ")";
}

std::string SmpError::message() const {
  switch (kind) {
    case Kind::Timeout: return "timeout waiting for SMP response";
    case Kind::Transport: return "transport error: " + text;
    case Kind::InvalidResponse: return "invalid response: " + text;
    case Kind::FirmwareRejected: {
      const auto suffix = reason_suffix(SmpRefusal{.rc = rc, .reason = reason});
      if (!versioned) return fmt::format("firmware rejected: rc={}{}", rc, suffix);
      if (!group) return fmt::format("firmware rejected: code {}{}", rc, suffix);
      return fmt::format("firmware rejected: group {}, code {}{}", *group, rc, suffix);
    }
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

std::vector<std::uint8_t> build_image_erase(std::uint8_t seq) { return small_frame(image_erase, seq); }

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
  // A refused read is no empty list: the update would go on as if the slots were free.
  if (auto no = refused(*map)) return std::unexpected(std::move(*no));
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
  if (auto no = refused(*map)) return std::unexpected(std::move(*no));
  SmpUploadResponse out;
  for (const auto& [k, v] : *map) {
    const auto* name = text_key(k);
    if (!name) continue;
    if (*name == "match") {
      if (const auto* b = v.get_if<bool>()) out.match = *b;
    } else if (const auto* i = v.get_if<cbor::CborInteger>(); i && *name == "off") {
      out.off = i->low_bits();
    }
  }
  return out;
}

}  // namespace zv::protocol::smp
