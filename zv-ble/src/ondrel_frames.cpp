// INFO frame codec, session keys and firmware version text.
#include <zv/ble/ondrel.hpp>

#include <fmt/format.h>

#include <zv/core/bytes.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/core/unicode.hpp>

namespace zv::ble::ondrel {

namespace {

BleResult<core::Bytes> encode_request(std::uint8_t type, std::uint8_t subcmd, std::span<const std::uint8_t> params,
                                      const char* too_long) {
  if (params.size() > 254) return std::unexpected(BleError::invalid_frame(too_long));
  core::Bytes out;
  out.reserve(params.size() + 3);
  out.push_back(type);
  out.push_back(static_cast<std::uint8_t>(params.size() + 1));
  out.push_back(subcmd);
  out.insert(out.end(), params.begin(), params.end());
  return out;
}

// Type, length, then `length` bytes: subcommand, status and the rest; bytes past them are ignored.
template <class Ack>
std::optional<Ack> decode_long_ack(std::span<const std::uint8_t> b) {
  core::ByteReader r{b};
  r.skip(1);
  const std::size_t len = r.u8();
  if (len < 2) return std::nullopt;
  const std::uint8_t subcmd = r.u8();
  const std::uint8_t status = r.u8();
  const auto rest = r.bytes(len - 2);
  if (r.failed()) return std::nullopt;
  return Ack{subcmd, status, core::Bytes(rest.begin(), rest.end())};
}

}  // namespace

BleResult<core::Bytes> encode_info_frame(std::uint8_t frame_type, std::span<const std::uint8_t> payload) {
  if (payload.size() > 255)
    return std::unexpected(BleError::invalid_frame(fmt::format("payload too long: {}", payload.size())));
  core::Bytes out;
  out.reserve(payload.size() + 2);
  out.push_back(frame_type);
  out.push_back(static_cast<std::uint8_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

InfoFrame decode_info_frame(std::span<const std::uint8_t> b) {
  if (b.empty()) return {0xFF, {}};
  core::ByteReader r{b};
  const std::uint8_t type = r.u8();
  // A missing length byte reads as zero; a length past the end keeps what arrived.
  const std::size_t len = r.u8();
  const auto payload = r.bytes(std::min(len, r.remaining()));
  return {type, core::Bytes(payload.begin(), payload.end())};
}

BleResult<core::Bytes> encode_jc2_request(std::uint8_t subcmd, std::span<const std::uint8_t> params) {
  return encode_request(JC2_REQ, subcmd, params, "JC2 params too long");
}

BleResult<core::Bytes> encode_macro_request(std::uint8_t subcmd, std::span<const std::uint8_t> params) {
  return encode_request(MACRO_REQ, subcmd, params, "Ondrel macro params too long");
}

std::optional<Jc2Ack> decode_jc2_ack(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[0] != JC2_ACK) return std::nullopt;
  if (b[1] >= 2) return decode_long_ack<Jc2Ack>(b);
  // Short form: no length byte at all.
  core::ByteReader r{b};
  r.skip(1);
  const std::uint8_t subcmd = r.u8();
  const std::uint8_t status = r.u8();
  if (r.failed()) return std::nullopt;
  const auto rest = r.rest();
  return Jc2Ack{subcmd, status, core::Bytes(rest.begin(), rest.end())};
}

std::optional<MacroAck> decode_macro_ack(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[0] != MACRO_ACK) return std::nullopt;
  return decode_long_ack<MacroAck>(b);
}

// --- Session keys ---------------------------------------------------------------------------

namespace {
// Fixed by the adapter's firmware: the legacy key is SHA-256(device id + this suffix).
constexpr std::string_view legacy_key_suffix = "zentravoke-ondrel-v0.6";
static_assert(legacy_key_suffix.size() == 22);

SessionKey first8(const core::Sha256Digest& d) {
  SessionKey k{};
  std::copy_n(d.begin(), 8, k.begin());
  return k;
}
}  // namespace

std::string session_key_text(const SessionKey& key) { return core::hex::encode(key); }

std::string masked_key_text(std::string_view hex) { return std::string(hex.size() / 2 * 2, '*'); }

SessionKey hash_key_text(std::string_view text, std::optional<std::string_view> second) {
  if (text.empty()) return SessionKey{};
  std::string msg(text);
  if (second && !second->empty()) {
    msg += ':';
    msg += *second;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(msg.data());
  return first8(core::sha256({p, msg.size()}));
}

BleResult<SessionKey> session_key_from_source(const HandshakeKeySource& source,
                                              std::optional<std::string_view> device_id) {
  using K = HandshakeKeySource::Kind;
  switch (source.kind) {
    case K::Zero:
      return SessionKey{};
    case K::Phone:
    case K::Custom:
      return hash_key_text(source.text, device_id);
    case K::RawHex:
      break;
  }
  std::string_view t = source.text;
  while (t.starts_with("0x")) t.remove_prefix(2);
  while (t.starts_with("0X")) t.remove_prefix(2);
  std::string digits;
  for (auto w : core::split_whitespace(t)) digits += w;
  const BleError bad = BleError::other("rawHex key must be exactly 16 hex chars (8 bytes)");
  if (digits.size() != 16) return std::unexpected(bad);
  for (char c : digits)
    if (!core::hex::is_hex_digit(c)) return std::unexpected(bad);
  auto bytes = core::hex::decode(digits);
  if (!bytes || bytes->size() != 8) return std::unexpected(bad);
  SessionKey k{};
  std::copy(bytes->begin(), bytes->end(), k.begin());
  return k;
}

BleResult<SessionKey> derive_session_key(std::string_view device_id) {
  if (device_id.empty()) return std::unexpected(BleError::other("Device ID required for session key generation"));
  core::Sha256 h;
  h.update({reinterpret_cast<const std::uint8_t*>(device_id.data()), device_id.size()});
  h.update({reinterpret_cast<const std::uint8_t*>(legacy_key_suffix.data()), legacy_key_suffix.size()});
  return first8(h.finish());
}

std::string_view protocol_name(HandshakeProtocol p) { return p == HandshakeProtocol::V07 ? "V07" : "Legacy"; }

std::uint64_t timeout_ms(std::chrono::nanoseconds t) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t);
  const auto rest = t - secs;
  return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(rest.count() / 1'000'000);
}

core::Uuid control_request_char_uuid() {
  auto u = core::Uuid::parse("f5a1b2c3-d4e5-4f6a-b7c8-d9e0f1a2b3c4");
  if (!u) core::fatal("fixed uuid must parse");
  return *u;
}
core::Uuid control_response_char_uuid() {
  auto u = core::Uuid::parse("f5a1b2c4-d4e5-4f6a-b7c8-d9e0f1a2b3c4");
  if (!u) core::fatal("fixed uuid must parse");
  return *u;
}

// --- Firmware version text ------------------------------------------------------------------

namespace {
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// A version "[vV][ \t]*D+.D+.D+" at position i of `s`.
std::optional<std::string> version_at(const std::u32string& s, std::size_t i) {
  if (i < s.size() && (s[i] == 'v' || s[i] == 'V')) ++i;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::string out;
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      out += '.';
      ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) out += static_cast<char>(s[i++]);
    if (i == start) return std::nullopt;
  }
  return out;
}
}  // namespace

std::string parse_firmware_version(std::span<const std::uint8_t> bytes) {
  std::u32string text;
  for (auto b : bytes) {
    if (b == 0) break;
    text.push_back(b);  // Latin-1
  }
  std::size_t a = 0, z = text.size();
  while (a < z && core::is_whitespace(text[a])) ++a;
  while (z > a && core::is_whitespace(text[z - 1])) --z;
  text = text.substr(a, z - a);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (auto v = version_at(text, i)) return *v;
  if (bytes.size() > 2 && bytes[0] < 21 && bytes[1] < 51 && bytes[2] < 101 &&
      std::all_of(bytes.begin() + 3, bytes.end(), [](std::uint8_t b) { return b == 0; }))
    return fmt::format("{}.{}.{}", bytes[0], bytes[1], bytes[2]);
  return core::hex::encode(bytes);
}

void debug_write(std::string& out, HandshakeProtocol p) { out += protocol_name(p); }

}  // namespace zv::ble::ondrel
