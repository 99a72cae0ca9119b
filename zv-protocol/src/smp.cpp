#include "zv/protocol/smp.hpp"

#include <iterator>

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

// The map's refusal or malformed "rc"/"err" as an error, or nothing.
std::optional<SmpError> refused(const cbor::CborMap& map) {
  auto r = refusal_of(entry(map, "rc"), entry(map, "err"), entry(map, "rsn"));
  if (!r) return SmpError::invalid(std::move(r.error()));
  if (!*r) return std::nullopt;
  auto& no = **r;
  return SmpError{.kind = Kind::FirmwareRejected,
                  .code = std::move(no.code),
                  .group = no.group,
                  .versioned = no.versioned,
                  .reason = std::move(no.reason)};
}

// A bignum's magnitude in decimal. Past this many bytes the digits tell a reader nothing more
// than the size does, and their cost grows with its square.
constexpr std::size_t max_bignum_digits_bytes = 64;

std::string decimal_of(std::span<const std::uint8_t> magnitude) {
  while (!magnitude.empty() && magnitude.front() == 0) magnitude = magnitude.subspan(1);
  if (magnitude.size() > max_bignum_digits_bytes) return fmt::format("a {}-byte integer", magnitude.size());
  std::vector<std::uint32_t> limbs;  // base 10^9, least significant first
  for (const std::uint8_t b : magnitude) {
    std::uint64_t carry = b;
    for (auto& limb : limbs) {
      const std::uint64_t v = std::uint64_t{limb} * 256 + carry;
      limb = static_cast<std::uint32_t>(v % 1000000000);
      carry = v / 1000000000;
    }
    for (; carry != 0; carry /= 1000000000) limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
  }
  if (limbs.empty()) return "0";
  std::string out = fmt::format("{}", limbs.back());
  for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it) out += fmt::format("{:09}", *it);
  return out;
}

// An integer code as a reply may write it: a CBOR integer, or a bignum (tag 2 around the
// magnitude, tag 3 around the magnitude of -1 - n), which a device's encoder may choose for a
// large code.
struct Code {
  bool zero = false;
  std::string text;
  std::optional<std::int64_t> rc;
};

std::optional<Code> code_of(const cbor::CborValue& v) {
  if (const auto* i = v.get_if<cbor::CborInteger>())
    return Code{.zero = !i->negative && i->raw == 0, .text = i->to_string(), .rc = i->to_i64()};
  const auto* tagged = v.get_if<cbor::CborTagged>();
  if (!tagged || (tagged->tag() != 2 && tagged->tag() != 3)) return std::nullopt;
  const auto* bytes = tagged->content().get_if<cbor::CborBytes>();
  if (!bytes) return std::nullopt;
  const bool negative = tagged->tag() == 3;
  std::span<const std::uint8_t> magnitude(*bytes);
  while (!magnitude.empty() && magnitude.front() == 0) magnitude = magnitude.subspan(1);
  if (magnitude.size() <= 8) {
    std::uint64_t raw = 0;
    for (const std::uint8_t b : magnitude) raw = raw << 8 | b;
    return code_of(cbor::CborValue(cbor::CborInteger{.negative = negative, .raw = raw}));
  }
  if (!negative) return Code{.text = decimal_of(magnitude)};
  // -1 - n: the magnitude plus one, which only a run of 0xff bytes carries into a new byte.
  std::vector<std::uint8_t> plus_one(magnitude.begin(), magnitude.end());
  auto at = plus_one.rbegin();
  for (; at != plus_one.rend() && *at == 0xFF; ++at) *at = 0;
  if (at == plus_one.rend())
    plus_one.insert(plus_one.begin(), 1);
  else
    ++*at;
  return Code{.text = "-" + decimal_of(plus_one)};
}

std::string not_an_integer(std::string_view where, const cbor::CborValue& v) {
  return fmt::format("{} holds {}, not an integer", where, cbor::kind_name(v));
}

}  // namespace

std::expected<std::optional<SmpRefusal>, std::string> refusal_of(const cbor::CborValue* rc, const cbor::CborValue* err,
                                                                 const cbor::CborValue* rsn) {
  std::optional<Code> legacy;
  if (rc) {
    legacy = code_of(*rc);
    if (!legacy) return std::unexpected(not_an_integer("\"rc\"", *rc));
  }
  std::optional<Code> versioned;
  std::optional<std::uint16_t> group;
  if (err) {
    const auto* e = err->get_if<cbor::CborMap>();
    if (!e) return std::unexpected(fmt::format("\"err\" holds {}, not a map", cbor::kind_name(*err)));
    const auto* code = entry(*e, "rc");
    if (!code) return std::unexpected(std::string("\"err\" has no \"rc\""));
    versioned = code_of(*code);
    if (!versioned) return std::unexpected(not_an_integer("\"rc\" in \"err\"", *code));
    if (const auto* g = entry(*e, "group"); g && g->get_if<cbor::CborInteger>()) {
      if (auto n = g->get_if<cbor::CborInteger>()->to_u64(); n && *n <= 0xFFFF) group = static_cast<std::uint16_t>(*n);
    }
  }
  SmpRefusal out;
  if (versioned && !versioned->zero) {
    out.versioned = true;
    out.group = group;
    out.code = std::move(versioned->text);
    out.rc = versioned->rc;
  } else if (legacy && !legacy->zero) {
    out.code = std::move(legacy->text);
    out.rc = legacy->rc;
  } else {
    return std::optional<SmpRefusal>{};
  }
  if (const auto* text = rsn ? rsn->get_if<std::string>() : nullptr) out.reason = *text;
  return std::optional<SmpRefusal>(std::move(out));
}

bool reports_mismatch(const cbor::CborValue* match) {
  if (!match) return false;
  const auto* b = match->get_if<bool>();
  return !b || !*b;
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
      const auto suffix = reason_suffix(SmpRefusal{.reason = reason});
      if (!versioned) return fmt::format("firmware rejected: rc={}{}", code, suffix);
      if (!group) return fmt::format("firmware rejected: code {}{}", code, suffix);
      return fmt::format("firmware rejected: group {}, code {}{}", *group, code, suffix);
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

bool answers(const SmpHeader& request, const SmpHeader& reply) {
  return (reply.op & smp_op_mask) == (request.op & smp_op_mask) + 1 && reply.group == request.group &&
         reply.id == request.id && reply.seq == request.seq;
}

bool answers(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
  // Byte 0 the operation, 4 and 5 the group, 6 the sequence number, 7 the command (encode_frame).
  if (request.size() < smp_header_size || reply.size() < smp_header_size) return false;
  return (reply[0] & smp_op_mask) == (request[0] & smp_op_mask) + 1 && reply[4] == request[4] &&
         reply[5] == request[5] && reply[6] == request[6] && reply[7] == request[7];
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
  // The top bits of the first byte are not the operation: version 2 of the protocol sets bit 3
  // in every reply, and the rest are reserved.
  const std::uint8_t op = h->op & smp_op_mask;
  if (op > 3) return std::unexpected(SmpError::invalid("invalid header"));
  SmpFrame f{.op = op, .flags = h->flags, .len = h->len, .group = h->group, .seq = h->seq, .id = h->id, .body = {}};
  f.body.assign(bytes.begin() + smp_header_size, bytes.end());
  return f;
}

std::vector<SmpImageSlot> read_image_slots(const cbor::CborValue& images) {
  std::vector<SmpImageSlot> out;
  const auto* list = images.get_if<cbor::CborArray>();
  if (!list) return out;
  for (const auto& element : *list) {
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
  return out;
}

SmpResult<std::vector<SmpImageSlot>> parse_image_state_response(std::span<const std::uint8_t> body) {
  auto map = decode_map(body);
  if (!map) return std::unexpected(map.error());
  // A refused read is no empty list: the update would go on as if the slots were free.
  if (auto no = refused(*map)) return std::unexpected(std::move(*no));
  std::vector<SmpImageSlot> out;
  for (const auto& [k, v] : *map) {
    const auto* name = text_key(k);
    if (!name || *name != "images" || !v.get_if<cbor::CborArray>()) continue;
    auto slots = read_image_slots(v);
    out.insert(out.end(), std::make_move_iterator(slots.begin()), std::make_move_iterator(slots.end()));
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
      out.match = !reports_mismatch(&v);
    } else if (const auto* i = v.get_if<cbor::CborInteger>(); i && *name == "off") {
      out.off = i->to_i64();
    }
  }
  return out;
}

}  // namespace zv::protocol::smp
