#include <zv/core/bytes.hpp>

#include <bit>

#include <zv/core/fatal.hpp>

namespace zv::core {
namespace {

template <class T>
T load_le(const std::uint8_t* p, std::size_t n) {
  T v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  return v;
}

template <class T>
T load_be(const std::uint8_t* p, std::size_t n) {
  T v = 0;
  for (std::size_t i = 0; i < n; ++i) v = static_cast<T>((v << 8) | p[i]);
  return v;
}

}  // namespace

const std::uint8_t* ByteReader::take(std::size_t n) noexcept {
  if (failed_ || n > data_.size() - pos_) {
    failed_ = true;
    return nullptr;
  }
  const auto* p = data_.data() + pos_;
  pos_ += n;
  return p;
}

std::uint8_t ByteReader::u8() noexcept {
  const auto* p = take(1);
  return p ? *p : 0;
}

#define ZV_READ(name, type, n, load)        \
  type ByteReader::name() noexcept {        \
    const auto* p = take(n);                \
    return p ? load<type>(p, n) : type{0};  \
  }
ZV_READ(u16_le, std::uint16_t, 2, load_le)
ZV_READ(u16_be, std::uint16_t, 2, load_be)
ZV_READ(u24_le, std::uint32_t, 3, load_le)
ZV_READ(u24_be, std::uint32_t, 3, load_be)
ZV_READ(u32_le, std::uint32_t, 4, load_le)
ZV_READ(u32_be, std::uint32_t, 4, load_be)
ZV_READ(u64_le, std::uint64_t, 8, load_le)
ZV_READ(u64_be, std::uint64_t, 8, load_be)
#undef ZV_READ

std::int8_t ByteReader::i8() noexcept { return static_cast<std::int8_t>(u8()); }
std::int16_t ByteReader::i16_le() noexcept { return static_cast<std::int16_t>(u16_le()); }
std::int16_t ByteReader::i16_be() noexcept { return static_cast<std::int16_t>(u16_be()); }
std::int32_t ByteReader::i32_le() noexcept { return static_cast<std::int32_t>(u32_le()); }
std::int32_t ByteReader::i32_be() noexcept { return static_cast<std::int32_t>(u32_be()); }
std::int64_t ByteReader::i64_le() noexcept { return static_cast<std::int64_t>(u64_le()); }
std::int64_t ByteReader::i64_be() noexcept { return static_cast<std::int64_t>(u64_be()); }
float ByteReader::f32_le() noexcept { return std::bit_cast<float>(u32_le()); }
double ByteReader::f64_le() noexcept { return std::bit_cast<double>(u64_le()); }

std::span<const std::uint8_t> ByteReader::bytes(std::size_t n) noexcept {
  const auto* p = take(n);
  return p ? std::span<const std::uint8_t>{p, n} : std::span<const std::uint8_t>{};
}

void ByteReader::skip(std::size_t n) noexcept { take(n); }

std::span<const std::uint8_t> ByteReader::rest() noexcept {
  if (failed_) return {};
  auto r = data_.subspan(pos_);
  pos_ = data_.size();
  return r;
}

namespace {

template <class T>
void store_le(Bytes& b, T v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <class T>
void store_be(Bytes& b, T v, std::size_t n) {
  for (std::size_t i = n; i-- > 0;) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

ByteWriter& ByteWriter::u8(std::uint8_t v) {
  buf_.push_back(v);
  return *this;
}
ByteWriter& ByteWriter::u16_le(std::uint16_t v) { store_le(buf_, v, 2); return *this; }
ByteWriter& ByteWriter::u16_be(std::uint16_t v) { store_be(buf_, v, 2); return *this; }
ByteWriter& ByteWriter::u24_le(std::uint32_t v) { store_le(buf_, v, 3); return *this; }
ByteWriter& ByteWriter::u24_be(std::uint32_t v) { store_be(buf_, v, 3); return *this; }
ByteWriter& ByteWriter::u32_le(std::uint32_t v) { store_le(buf_, v, 4); return *this; }
ByteWriter& ByteWriter::u32_be(std::uint32_t v) { store_be(buf_, v, 4); return *this; }
ByteWriter& ByteWriter::u64_le(std::uint64_t v) { store_le(buf_, v, 8); return *this; }
ByteWriter& ByteWriter::u64_be(std::uint64_t v) { store_be(buf_, v, 8); return *this; }
ByteWriter& ByteWriter::i8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
ByteWriter& ByteWriter::i16_le(std::int16_t v) { return u16_le(static_cast<std::uint16_t>(v)); }
ByteWriter& ByteWriter::i16_be(std::int16_t v) { return u16_be(static_cast<std::uint16_t>(v)); }
ByteWriter& ByteWriter::i32_le(std::int32_t v) { return u32_le(static_cast<std::uint32_t>(v)); }
ByteWriter& ByteWriter::i32_be(std::int32_t v) { return u32_be(static_cast<std::uint32_t>(v)); }
ByteWriter& ByteWriter::i64_le(std::int64_t v) { return u64_le(static_cast<std::uint64_t>(v)); }
ByteWriter& ByteWriter::i64_be(std::int64_t v) { return u64_be(static_cast<std::uint64_t>(v)); }
ByteWriter& ByteWriter::f32_le(float v) { return u32_le(std::bit_cast<std::uint32_t>(v)); }
ByteWriter& ByteWriter::f64_le(double v) { return u64_le(std::bit_cast<std::uint64_t>(v)); }

ByteWriter& ByteWriter::bytes(std::span<const std::uint8_t> data) {
  buf_.insert(buf_.end(), data.begin(), data.end());
  return *this;
}

ByteWriter& ByteWriter::zeros(std::size_t n) {
  buf_.resize(buf_.size() + n, 0);
  return *this;
}

namespace {

void check_patch(std::size_t offset, std::size_t n, std::size_t size) {
  if (offset > size || n > size - offset) fatal("ByteWriter: patch past the end of the buffer");
}

}  // namespace

void ByteWriter::put_u16_be_at(std::size_t offset, std::uint16_t v) {
  check_patch(offset, 2, buf_.size());
  for (std::size_t i = 0; i < 2; ++i) buf_[offset + i] = static_cast<std::uint8_t>(v >> (8 * (1 - i)));
}
void ByteWriter::put_u32_le_at(std::size_t offset, std::uint32_t v) {
  check_patch(offset, 4, buf_.size());
  for (std::size_t i = 0; i < 4; ++i) buf_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace zv::core
