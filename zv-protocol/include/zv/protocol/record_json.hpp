#pragma once
// Reading adapter records from JSON value trees: object and array forms, required and
// defaulted members, fixed-width integers, byte arrays, lists and enumerations, with the
// reader's standard message texts ("invalid type: ...", "missing field `x`", ...).
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::protocol::record_json {

struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};
template <class T>
using ReadResult = std::expected<T, ReadError>;

// The {kind} text of a value: "null", "boolean `true`", "integer `-3`",
// "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string kind_text(const nlohmann::json& value);
// A double as the reader shows it: shortest round-trip digits, no exponent, ".0" when whole.
std::string float_text(double value);

ReadError invalid_type(const nlohmann::json& value, std::string_view expected);
ReadError invalid_type_kind(std::string_view kind, std::string_view expected);
ReadError invalid_value(std::string_view kind, std::string_view expected);
ReadError invalid_length(std::size_t n, std::string_view expected);
ReadError missing_field(std::string_view name);
ReadError unknown_variant(std::string_view name, std::span<const std::string_view> variants);

ReadResult<std::uint8_t> value_to_u8(const nlohmann::json& value);
ReadResult<std::int16_t> value_to_i16(const nlohmann::json& value);
ReadResult<std::uint16_t> value_to_u16(const nlohmann::json& value);
ReadResult<std::uint32_t> value_to_u32(const nlohmann::json& value);
ReadResult<std::uint64_t> value_to_u64(const nlohmann::json& value);
ReadResult<std::int32_t> value_to_i32(const nlohmann::json& value);

// An array of exactly N integers 0..255; {expected} "an array of length N".
ReadResult<std::vector<std::uint8_t>> read_byte_array(const nlohmann::json& value, std::size_t n);
template <std::size_t N>
ReadResult<std::array<std::uint8_t, N>> read_byte_array(const nlohmann::json& value) {
  auto v = read_byte_array(value, N);
  if (!v) return std::unexpected(v.error());
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = (*v)[i];
  return out;
}

// A variant name as a string, or an object with one member of that name whose value is
// null; gives the index of the variant in `variants`.
ReadResult<std::size_t> read_enum(const nlohmann::json& value, std::span<const std::string_view> variants);

// One member of a record description: its JSON name, whether it must be present, and how
// its value is read into the record.
template <class R>
struct Member {
  std::string_view name;
  bool required;
  std::function<ReadResult<void>(R&, const nlohmann::json&)> read;
};

namespace detail {
// Applies the object or array form; `members` in declaration order. The record starts
// value-initialised, so an absent defaulted member keeps its zero value.
ReadResult<void> read_members(const nlohmann::json& value, std::string_view type_name, std::size_t member_count,
                              const std::function<std::string_view(std::size_t)>& name_of,
                              const std::function<bool(std::size_t)>& required,
                              const std::function<ReadResult<void>(std::size_t, const nlohmann::json&)>& read);
}  // namespace detail

template <class R>
ReadResult<R> read_record(const nlohmann::json& value, std::string_view type_name,
                          std::span<const Member<R>> members, R initial = R{}) {
  R out = std::move(initial);
  auto r = detail::read_members(
      value, type_name, members.size(), [&](std::size_t i) { return members[i].name; },
      [&](std::size_t i) { return members[i].required; },
      [&](std::size_t i, const nlohmann::json& v) { return members[i].read(out, v); });
  if (!r) return std::unexpected(r.error());
  return out;
}

// Member readers for the common member types.
template <class R, class T>
std::function<ReadResult<void>(R&, const nlohmann::json&)> int_member(T R::*field) {
  return [field](R& r, const nlohmann::json& v) -> ReadResult<void> {
    ReadResult<T> x;
    if constexpr (std::is_same_v<T, std::uint8_t>) x = value_to_u8(v);
    else if constexpr (std::is_same_v<T, std::int16_t>) x = value_to_i16(v);
    else if constexpr (std::is_same_v<T, std::uint16_t>) x = value_to_u16(v);
    else if constexpr (std::is_same_v<T, std::uint32_t>) x = value_to_u32(v);
    else if constexpr (std::is_same_v<T, std::uint64_t>) x = value_to_u64(v);
    else if constexpr (std::is_same_v<T, std::int32_t>) x = value_to_i32(v);
    if (!x) return std::unexpected(x.error());
    r.*field = *x;
    return {};
  };
}

template <class R, std::size_t N>
std::function<ReadResult<void>(R&, const nlohmann::json&)> bytes_member(std::array<std::uint8_t, N> R::*field) {
  return [field](R& r, const nlohmann::json& v) -> ReadResult<void> {
    auto x = read_byte_array<N>(v);
    if (!x) return std::unexpected(x.error());
    r.*field = *x;
    return {};
  };
}

// Calls `read_element` on each element of an array in order and stops at the first
// failure; a value that is not an array fails with {expected} "a sequence".
ReadResult<void> for_each_element(const nlohmann::json& value,
                                  const std::function<ReadResult<void>(const nlohmann::json&)>& read_element);

template <class T>
ReadResult<std::vector<T>> read_list(const nlohmann::json& value,
                                     const std::function<ReadResult<T>(const nlohmann::json&)>& read_element) {
  std::vector<T> out;
  auto r = for_each_element(value, [&](const nlohmann::json& e) -> ReadResult<void> {
    auto x = read_element(e);
    if (!x) return std::unexpected(x.error());
    out.push_back(std::move(*x));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// The key source of a bond entry, by name in declaration order ("phone" is 0).
inline constexpr std::string_view key_source_names[] = {"phone", "user-id", "zero", "raw-hex"};

// An RPC parameter error: JSON-RPC code and message, no data.
struct RpcParamError {
  int code = 0;
  std::string message;
  bool operator==(const RpcParamError&) const = default;
};
// The elements of an RPC `args` array as texts; the first element that is not a string
// gives -32602 "'args' entries must be strings" and nothing gathered so far is kept.
std::expected<std::vector<std::string>, RpcParamError> collect_string_args(const nlohmann::json& args);

}  // namespace zv::protocol::record_json
