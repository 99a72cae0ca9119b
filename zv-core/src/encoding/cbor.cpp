#include <zv/core/cbor.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include <zv/core/debug.hpp>

namespace zv::core::cbor {

// ---- values ----------------------------------------------------------------

CborInteger CborInteger::from_i64(std::int64_t v) noexcept {
  if (v >= 0) return {false, static_cast<std::uint64_t>(v)};
  // -1 - v never overflows for negative v.
  return {true, static_cast<std::uint64_t>(-1 - v)};
}

CborInteger CborInteger::from_u64(std::uint64_t v) noexcept { return {false, v}; }

std::optional<std::int64_t> CborInteger::to_i64() const noexcept {
  constexpr auto max = static_cast<std::uint64_t>(INT64_MAX);
  if (raw > max) return std::nullopt;
  const auto v = static_cast<std::int64_t>(raw);
  return negative ? -1 - v : v;
}

std::optional<std::uint64_t> CborInteger::to_u64() const noexcept {
  if (negative) return std::nullopt;
  return raw;
}

std::string CborInteger::to_string() const {
  if (!negative) return fmt::format("{}", raw);
  // The magnitude is raw + 1, which needs 65 bits for raw = 2^64 - 1.
  unsigned __int128 magnitude = static_cast<unsigned __int128>(raw) + 1;
  std::string digits;
  while (magnitude != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

bool operator==(const CborFloat& a, const CborFloat& b) noexcept {
  return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

CborTagged::CborTagged(std::uint64_t tag, CborValue content)
    : tag_{tag}, content_{std::make_unique<CborValue>(std::move(content))} {}
CborTagged::CborTagged(const CborTagged& o)
    : tag_{o.tag_}, content_{std::make_unique<CborValue>(*o.content_)} {}
// A moved-from tagged value holds a CBOR null, so content() stays valid.
CborTagged::CborTagged(CborTagged&& o) noexcept
    : tag_{o.tag_}, content_{std::exchange(o.content_, nullptr)} {
  if (!content_) content_ = std::make_unique<CborValue>();
}
CborTagged& CborTagged::operator=(const CborTagged& o) {
  if (this != &o) {
    tag_ = o.tag_;
    content_ = std::make_unique<CborValue>(*o.content_);
  }
  return *this;
}
CborTagged& CborTagged::operator=(CborTagged&& o) noexcept {
  if (this != &o) {
    tag_ = o.tag_;
    std::swap(content_, o.content_);
  }
  return *this;
}
CborTagged::~CborTagged() = default;

bool operator==(const CborTagged& a, const CborTagged& b) {
  return a.tag_ == b.tag_ && *a.content_ == *b.content_;
}

bool operator==(const CborValue& a, const CborValue& b) { return a.v_ == b.v_; }

const CborValue* CborValue::find(std::string_view key) const noexcept {
  const auto* map = get_if<CborMap>();
  if (map == nullptr) return nullptr;
  for (auto it = map->rbegin(); it != map->rend(); ++it) {
    const auto* text = it->first.get_if<std::string>();
    if (text != nullptr && *text == key) return &it->second;
  }
  return nullptr;
}

std::string_view kind_name(const CborValue& v) noexcept {
  struct Names {
    std::string_view operator()(const CborInteger&) const { return "Integer"; }
    std::string_view operator()(const CborBytes&) const { return "Bytes"; }
    std::string_view operator()(const std::string&) const { return "Text"; }
    std::string_view operator()(const CborArray&) const { return "Array"; }
    std::string_view operator()(const CborMap&) const { return "Map"; }
    std::string_view operator()(const CborTagged&) const { return "Tag"; }
    std::string_view operator()(bool) const { return "Bool"; }
    std::string_view operator()(CborNull) const { return "Null"; }
    std::string_view operator()(CborUndefined) const { return "Undefined"; }
    std::string_view operator()(CborSimple) const { return "Simple"; }
    std::string_view operator()(const CborFloat&) const { return "Float"; }
  };
  return std::visit(Names{}, v.storage());
}

namespace {

struct DebugWriter {
  std::string& out;

  void operator()(const CborInteger& v) const { out += "Integer(" + v.to_string() + ")"; }
  void operator()(const CborBytes& v) const {
    out += "Bytes([";
    for (std::size_t i = 0; i < v.size(); ++i) out += fmt::format("{}{}", i == 0 ? "" : ", ", v[i]);
    out += "])";
  }
  void operator()(const std::string& v) const {
    out += "Text(";
    debug_write_str(out, v);
    out += ")";
  }
  void operator()(const CborArray& v) const {
    out += "Array([";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out += ", ";
      std::visit(*this, v[i].storage());
    }
    out += "])";
  }
  void operator()(const CborMap& v) const {
    out += "Map([";
    for (std::size_t i = 0; i < v.size(); ++i) {
      out += i == 0 ? "(" : ", (";
      std::visit(*this, v[i].first.storage());
      out += ", ";
      std::visit(*this, v[i].second.storage());
      out += ")";
    }
    out += "])";
  }
  void operator()(const CborTagged& v) const {
    out += fmt::format("Tag({}, ", v.tag());
    std::visit(*this, v.content().storage());
    out += ")";
  }
  void operator()(bool v) const { out += v ? "Bool(true)" : "Bool(false)"; }
  void operator()(CborNull) const { out += "Null"; }
  void operator()(CborUndefined) const { out += "Undefined"; }
  void operator()(CborSimple v) const { out += fmt::format("Simple({})", v.value); }
  void operator()(const CborFloat& v) const {
    if (std::isnan(v.value)) {
      out += "Float(NaN)";
    } else if (std::isinf(v.value)) {
      out += v.value > 0 ? "Float(inf)" : "Float(-inf)";
    } else if (v.value == std::trunc(v.value) && std::fabs(v.value) < 1e16) {
      out += fmt::format("Float({:.1f})", v.value);
    } else {
      out += fmt::format("Float({})", v.value);
    }
  }
};

}  // namespace

std::string debug_text(const CborValue& v) {
  std::string out;
  std::visit(DebugWriter{out}, v.storage());
  return out;
}

// ---- encoding --------------------------------------------------------------

namespace {

enum Major : std::uint8_t {
  major_unsigned = 0,
  major_negative = 1,
  major_bytes = 2,
  major_text = 3,
  major_array = 4,
  major_map = 5,
  major_tag = 6,
  major_simple = 7,
};

void write_head(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t arg) {
  const auto m = static_cast<std::uint8_t>(major << 5);
  int bytes = 0;
  if (arg < 24) {
    out.push_back(static_cast<std::uint8_t>(m | arg));
    return;
  }
  if (arg <= 0xff) {
    out.push_back(m | 24);
    bytes = 1;
  } else if (arg <= 0xffff) {
    out.push_back(m | 25);
    bytes = 2;
  } else if (arg <= 0xffffffff) {
    out.push_back(m | 26);
    bytes = 4;
  } else {
    out.push_back(m | 27);
    bytes = 8;
  }
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(arg >> (8 * i)));
}

// Half-precision bits of f when it holds f exactly (NaN payloads included).
std::optional<std::uint16_t> half_exact(float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  const std::uint32_t exp = (bits >> 23) & 0xff;
  const std::uint32_t mant = bits & 0x7fffff;
  if (exp == 0xff) {
    if ((mant & 0x1fff) != 0) return std::nullopt;
    return static_cast<std::uint16_t>(sign | 0x7c00 | (mant >> 13));
  }
  if (exp == 0) {
    if (mant != 0) return std::nullopt;  // single subnormals are far below half range
    return sign;
  }
  const int e = static_cast<int>(exp) - 127;
  if (e >= -14 && e <= 15) {
    if ((mant & 0x1fff) != 0) return std::nullopt;
    return static_cast<std::uint16_t>(sign | ((e + 15) << 10) | (mant >> 13));
  }
  if (e >= -24 && e < -14) {
    const std::uint32_t full = mant | 0x800000;
    const int shift = -(e + 1);  // value = full * 2^(e-23) = m * 2^-24
    if ((full & ((1u << shift) - 1)) != 0) return std::nullopt;
    return static_cast<std::uint16_t>(sign | (full >> shift));
  }
  return std::nullopt;
}

void write_float(std::vector<std::uint8_t>& out, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  const bool is_nan = std::isnan(d);
  // A NaN narrows when the payload bits that would be dropped are zero;
  // other values when the narrower type holds them exactly.
  const bool fits_single = is_nan ? (bits & ((std::uint64_t{1} << 29) - 1)) == 0
                                  : static_cast<double>(static_cast<float>(d)) == d;
  if (fits_single) {
    const std::uint32_t single =
        is_nan ? static_cast<std::uint32_t>(((bits >> 32) & 0x80000000u) | 0x7f800000u |
                                            ((bits >> 29) & 0x7fffffu))
               : std::bit_cast<std::uint32_t>(static_cast<float>(d));
    if (const auto half = half_exact(std::bit_cast<float>(single))) {
      out.push_back(0xf9);
      out.push_back(static_cast<std::uint8_t>(*half >> 8));
      out.push_back(static_cast<std::uint8_t>(*half));
      return;
    }
    out.push_back(0xfa);
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(single >> (8 * i)));
    return;
  }
  out.push_back(0xfb);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

struct Encoder {
  std::vector<std::uint8_t>& out;

  void operator()(const CborInteger& v) const {
    write_head(out, v.negative ? major_negative : major_unsigned, v.raw);
  }
  void operator()(const CborBytes& v) const {
    write_head(out, major_bytes, v.size());
    out.insert(out.end(), v.begin(), v.end());
  }
  void operator()(const std::string& v) const {
    write_head(out, major_text, v.size());
    out.insert(out.end(), v.begin(), v.end());
  }
  void operator()(const CborArray& v) const {
    write_head(out, major_array, v.size());
    for (const auto& item : v) std::visit(*this, item.storage());
  }
  void operator()(const CborMap& v) const {
    write_head(out, major_map, v.size());
    for (const auto& [key, value] : v) {
      std::visit(*this, key.storage());
      std::visit(*this, value.storage());
    }
  }
  void operator()(const CborTagged& v) const {
    write_head(out, major_tag, v.tag());
    std::visit(*this, v.content().storage());
  }
  void operator()(bool v) const { out.push_back(v ? 0xf5 : 0xf4); }
  void operator()(CborNull) const { out.push_back(0xf6); }
  void operator()(CborUndefined) const { out.push_back(0xf7); }
  void operator()(CborSimple v) const { write_head(out, major_simple, v.value); }
  void operator()(const CborFloat& v) const { write_float(out, v.value); }
};

}  // namespace

void encode_to(const CborValue& v, std::vector<std::uint8_t>& out) {
  std::visit(Encoder{out}, v.storage());
}

std::vector<std::uint8_t> encode(const CborValue& v) {
  std::vector<std::uint8_t> out;
  encode_to(v, out);
  return out;
}

// ---- decoding --------------------------------------------------------------

std::string message(const CborError& e) {
  std::string_view what = "invalid CBOR";
  switch (e.kind) {
    case CborError::Kind::unexpected_end: what = "unexpected end of input"; break;
    case CborError::Kind::reserved_additional_info: what = "reserved additional information"; break;
    case CborError::Kind::invalid_indefinite: what = "indefinite length not allowed"; break;
    case CborError::Kind::invalid_chunk: what = "invalid chunk in indefinite-length string"; break;
    case CborError::Kind::unexpected_break: what = "unexpected break"; break;
    case CborError::Kind::invalid_utf8: what = "invalid UTF-8 in text string"; break;
    case CborError::Kind::invalid_simple: what = "invalid simple value"; break;
    case CborError::Kind::depth_exceeded: what = "nesting too deep"; break;
    case CborError::Kind::invalid_tag_content: what = "invalid content for tag"; break;
    case CborError::Kind::trailing_data: what = "trailing data after the item"; break;
  }
  return fmt::format("{} at offset {}", what, e.offset);
}

namespace {

bool valid_utf8(std::span<const std::uint8_t> s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    std::uint32_t min;
    if ((b & 0xe0) == 0xc0) {
      n = 2, cp = b & 0x1f, min = 0x80;
    } else if ((b & 0xf0) == 0xe0) {
      n = 3, cp = b & 0x0f, min = 0x800;
    } else if ((b & 0xf8) == 0xf0) {
      n = 4, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

double half_to_double(std::uint16_t h) {
  const bool neg = (h & 0x8000) != 0;
  const int exp = (h >> 10) & 0x1f;
  const int mant = h & 0x3ff;
  if (exp == 0x1f) {
    // Keep a NaN's payload, widened the way single precision widens.
    const std::uint64_t bits = (neg ? std::uint64_t{1} << 63 : 0) | (std::uint64_t{0x7ff} << 52) |
                               (std::uint64_t(mant) << 42);
    return std::bit_cast<double>(bits);
  }
  double v = exp == 0 ? std::ldexp(mant, -24) : std::ldexp(mant + 1024, exp - 25);
  return neg ? -v : v;
}

double single_to_double(std::uint32_t s) {
  if ((s & 0x7f800000u) == 0x7f800000u && (s & 0x7fffffu) != 0) {
    // A plain conversion would set the quiet bit of a signalling NaN.
    const std::uint64_t bits = (std::uint64_t(s & 0x80000000u) << 32) | (std::uint64_t{0x7ff} << 52) |
                               (std::uint64_t(s & 0x7fffffu) << 29);
    return std::bit_cast<double>(bits);
  }
  return static_cast<double>(std::bit_cast<float>(s));
}

// The standard date and bignum tags fix the type of their content.
bool valid_tag_content(std::uint64_t tag, const CborValue& content) {
  switch (tag) {
    case 0: return content.is<std::string>();
    case 1: return content.is<CborInteger>() || content.is<CborFloat>();
    case 2:
    case 3: return content.is<CborBytes>();
    default: return true;
  }
}

constexpr std::uint8_t break_byte = 0xff;

// A count is only checked against the bytes left, and nested containers each
// claim those same bytes; reserving the full count at every level would let a
// small input allocate gigabytes. Larger containers grow as items arrive.
std::size_t initial_capacity(std::uint64_t count) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, 64));
}
constexpr std::uint8_t ai_indefinite = 31;

struct Head {
  std::uint8_t major;
  std::uint8_t ai;
  std::uint64_t arg;  // meaningless when ai is 31
  std::size_t offset;
};

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> in, const DecodeOptions& opt) : in_{in}, opt_{opt} {}

  std::expected<CborValue, CborError> item(std::size_t depth) {
    auto head = read_head();
    if (!head) return std::unexpected(head.error());
    return item_from(*head, depth);
  }

  std::size_t position() const noexcept { return pos_; }

 private:
  std::unexpected<CborError> fail(CborError::Kind kind, std::size_t offset) const {
    return std::unexpected(CborError{kind, offset});
  }

  std::size_t remaining() const noexcept { return in_.size() - pos_; }

  std::expected<Head, CborError> read_head() {
    const std::size_t at = pos_;
    if (remaining() < 1) return fail(CborError::Kind::unexpected_end, at);
    const std::uint8_t ib = in_[pos_++];
    Head h{static_cast<std::uint8_t>(ib >> 5), static_cast<std::uint8_t>(ib & 0x1f), 0, at};
    if (h.ai < 24) {
      h.arg = h.ai;
    } else if (h.ai <= 27) {
      const std::size_t n = std::size_t{1} << (h.ai - 24);
      if (remaining() < n) return fail(CborError::Kind::unexpected_end, pos_);
      for (std::size_t i = 0; i < n; ++i) h.arg = (h.arg << 8) | in_[pos_++];
    } else if (h.ai < ai_indefinite) {
      return fail(CborError::Kind::reserved_additional_info, at);
    } else if (h.major == major_unsigned || h.major == major_negative || h.major == major_tag) {
      return fail(CborError::Kind::invalid_indefinite, at);
    }
    return h;
  }

  std::expected<CborValue, CborError> item_from(const Head& h, std::size_t depth) {
    switch (h.major) {
      case major_unsigned: return CborValue{CborInteger{false, h.arg}};
      case major_negative: return CborValue{CborInteger{true, h.arg}};
      case major_bytes:
      case major_text: return string(h);
      case major_array: return array(h, depth);
      case major_map: return map(h, depth);
      case major_tag: {
        if (depth + 1 > opt_.max_depth) return fail(CborError::Kind::depth_exceeded, h.offset);
        auto content = item(depth + 1);
        if (!content) return content;
        if (!valid_tag_content(h.arg, *content)) {
          return fail(CborError::Kind::invalid_tag_content, h.offset);
        }
        return CborValue{CborTagged{h.arg, std::move(*content)}};
      }
      default: return simple(h);
    }
  }

  // Definite bytes of a string head; the length is checked against the input
  // before anything is allocated.
  std::expected<std::span<const std::uint8_t>, CborError> definite_chunk(const Head& h) {
    if (h.arg > remaining()) return fail(CborError::Kind::unexpected_end, in_.size());
    auto s = in_.subspan(pos_, static_cast<std::size_t>(h.arg));
    if (h.major == major_text && !valid_utf8(s)) return fail(CborError::Kind::invalid_utf8, h.offset);
    pos_ += s.size();
    return s;
  }

  std::expected<CborValue, CborError> string(const Head& h) {
    std::vector<std::uint8_t> data;
    if (h.ai != ai_indefinite) {
      auto s = definite_chunk(h);
      if (!s) return std::unexpected(s.error());
      data.assign(s->begin(), s->end());
    } else {
      if (!opt_.allow_indefinite) return fail(CborError::Kind::invalid_indefinite, h.offset);
      for (;;) {
        if (remaining() < 1) return fail(CborError::Kind::unexpected_end, pos_);
        if (in_[pos_] == break_byte) {
          ++pos_;
          break;
        }
        auto chunk = read_head();
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->major != h.major || chunk->ai == ai_indefinite) {
          return fail(CborError::Kind::invalid_chunk, chunk->offset);
        }
        auto s = definite_chunk(*chunk);
        if (!s) return std::unexpected(s.error());
        data.insert(data.end(), s->begin(), s->end());
      }
    }
    if (h.major == major_bytes) return CborValue{std::move(data)};
    return CborValue{std::string(data.begin(), data.end())};
  }

  std::expected<CborValue, CborError> array(const Head& h, std::size_t depth) {
    if (depth + 1 > opt_.max_depth) return fail(CborError::Kind::depth_exceeded, h.offset);
    CborArray items;
    if (h.ai != ai_indefinite) {
      // Every item takes at least one byte.
      if (h.arg > remaining()) return fail(CborError::Kind::unexpected_end, in_.size());
      items.reserve(initial_capacity(h.arg));
      for (std::uint64_t i = 0; i < h.arg; ++i) {
        auto v = item(depth + 1);
        if (!v) return v;
        items.push_back(std::move(*v));
      }
      return CborValue{std::move(items)};
    }
    if (!opt_.allow_indefinite) return fail(CborError::Kind::invalid_indefinite, h.offset);
    for (;;) {
      if (remaining() < 1) return fail(CborError::Kind::unexpected_end, pos_);
      if (in_[pos_] == break_byte) {
        ++pos_;
        return CborValue{std::move(items)};
      }
      auto v = item(depth + 1);
      if (!v) return v;
      items.push_back(std::move(*v));
    }
  }

  std::expected<CborValue, CborError> map(const Head& h, std::size_t depth) {
    if (depth + 1 > opt_.max_depth) return fail(CborError::Kind::depth_exceeded, h.offset);
    CborMap entries;
    auto entry = [&]() -> std::expected<void, CborError> {
      auto key = item(depth + 1);
      if (!key) return std::unexpected(key.error());
      auto value = item(depth + 1);
      if (!value) return std::unexpected(value.error());
      entries.emplace_back(std::move(*key), std::move(*value));
      return {};
    };
    if (h.ai != ai_indefinite) {
      // Every entry takes at least two bytes.
      if (h.arg > remaining() / 2) return fail(CborError::Kind::unexpected_end, in_.size());
      entries.reserve(initial_capacity(h.arg));
      for (std::uint64_t i = 0; i < h.arg; ++i) {
        if (auto r = entry(); !r) return std::unexpected(r.error());
      }
      return CborValue{std::move(entries)};
    }
    if (!opt_.allow_indefinite) return fail(CborError::Kind::invalid_indefinite, h.offset);
    for (;;) {
      if (remaining() < 1) return fail(CborError::Kind::unexpected_end, pos_);
      if (in_[pos_] == break_byte) {
        ++pos_;
        return CborValue{std::move(entries)};
      }
      if (auto r = entry(); !r) return std::unexpected(r.error());
    }
  }

  std::expected<CborValue, CborError> simple(const Head& h) {
    switch (h.ai) {
      case 20: return CborValue::boolean(false);
      case 21: return CborValue::boolean(true);
      case 22: return CborValue{CborNull{}};
      case 23: return CborValue{CborUndefined{}};
      case 24:
        // Values below 32 have a one-byte form; the two-byte form is malformed.
        if (h.arg < 32) return fail(CborError::Kind::invalid_simple, h.offset);
        return CborValue{CborSimple{static_cast<std::uint8_t>(h.arg)}};
      case 25: return CborValue{CborFloat{half_to_double(static_cast<std::uint16_t>(h.arg))}};
      case 26: return CborValue{CborFloat{single_to_double(static_cast<std::uint32_t>(h.arg))}};
      case 27: return CborValue{CborFloat{std::bit_cast<double>(h.arg)}};
      case ai_indefinite: return fail(CborError::Kind::unexpected_break, h.offset);
      default: return CborValue{CborSimple{static_cast<std::uint8_t>(h.ai)}};
    }
  }

  std::span<const std::uint8_t> in_;
  const DecodeOptions& opt_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<Decoded, CborError> decode_prefix(std::span<const std::uint8_t> data,
                                                const DecodeOptions& options) {
  Decoder d{data, options};
  auto v = d.item(0);
  if (!v) return std::unexpected(v.error());
  return Decoded{std::move(*v), d.position()};
}

std::expected<CborValue, CborError> decode(std::span<const std::uint8_t> data,
                                           const DecodeOptions& options) {
  auto r = decode_prefix(data, options);
  if (!r) return std::unexpected(r.error());
  if (r->consumed != data.size()) {
    return std::unexpected(CborError{CborError::Kind::trailing_data, r->consumed});
  }
  return std::move(r->value);
}

}  // namespace zv::core::cbor
