#include "zv/protocol/record_json.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <zv/core/debug.hpp>
#include <zv/core/number.hpp>

namespace zv::protocol::record_json {

using nlohmann::json;

std::string float_text(double value) {
  // The display text never uses an exponent and leaves a whole number bare.
  std::string out = core::format_f64_display(value);
  if (std::isfinite(value) && out.find('.') == std::string::npos) out += ".0";
  return out;
}

namespace {

// Text of a string as the reader quotes it, with Rust's debug escapes.
std::string quoted(const std::string& s) {
  std::string out;
  zv::core::debug_write_str(out, s);
  return out;
}

std::string elements_text(std::string_view type_name, std::size_t n) {
  return fmt::format("struct {} with {} element{}", type_name, n, n == 1 ? "" : "s");
}

template <class T>
ReadResult<T> read_int(const json& v, std::string_view tname) {
  switch (v.type()) {
    case json::value_t::number_unsigned: {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(fmt::format("integer `{}`", n), tname));
      return static_cast<T>(n);
    }
    case json::value_t::number_integer: {
      auto n = v.get<std::int64_t>();
      if (n < 0) {
        if constexpr (std::is_unsigned_v<T>) {
          return std::unexpected(invalid_value(fmt::format("integer `{}`", n), tname));
        } else {
          if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
            return std::unexpected(invalid_value(fmt::format("integer `{}`", n), tname));
          return static_cast<T>(n);
        }
      }
      if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(fmt::format("integer `{}`", n), tname));
      return static_cast<T>(n);
    }
    default: return std::unexpected(invalid_type(v, tname));
  }
}

}  // namespace

std::string kind_text(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "null";
  }
  return "null";
}

ReadError invalid_type(const json& value, std::string_view expected) {
  return invalid_type_kind(kind_text(value), expected);
}
ReadError invalid_type_kind(std::string_view kind, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", kind, expected)};
}
ReadError invalid_value(std::string_view kind, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", kind, expected)};
}
ReadError invalid_length(std::size_t n, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", n, expected)};
}
ReadError missing_field(std::string_view name) { return {fmt::format("missing field `{}`", name)}; }
ReadError unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string list;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", variants[i]);
  }
  return {fmt::format("unknown variant `{}`, expected one of {}", name, list)};
}

ReadResult<std::uint8_t> value_to_u8(const json& v) { return read_int<std::uint8_t>(v, "u8"); }
ReadResult<std::int16_t> value_to_i16(const json& v) { return read_int<std::int16_t>(v, "i16"); }
ReadResult<std::uint16_t> value_to_u16(const json& v) { return read_int<std::uint16_t>(v, "u16"); }
ReadResult<std::uint32_t> value_to_u32(const json& v) { return read_int<std::uint32_t>(v, "u32"); }
ReadResult<std::uint64_t> value_to_u64(const json& v) { return read_int<std::uint64_t>(v, "u64"); }
ReadResult<std::int32_t> value_to_i32(const json& v) { return read_int<std::int32_t>(v, "i32"); }

ReadResult<std::vector<std::uint8_t>> read_byte_array(const json& value, std::size_t n) {
  const std::string expected = fmt::format("an array of length {}", n);
  if (!value.is_array()) return std::unexpected(invalid_type(value, expected));
  std::vector<std::uint8_t> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= value.size()) return std::unexpected(invalid_length(i, expected));
    auto b = value_to_u8(value[i]);
    if (!b) return std::unexpected(b.error());
    out.push_back(*b);
  }
  if (value.size() > n) return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
  return out;
}

ReadResult<std::size_t> read_enum(const json& value, std::span<const std::string_view> variants) {
  auto find = [&](const std::string& name) -> ReadResult<std::size_t> {
    for (std::size_t i = 0; i < variants.size(); ++i)
      if (variants[i] == name) return i;
    return std::unexpected(unknown_variant(name, variants));
  };
  if (value.is_string()) return find(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
    auto it = value.begin();
    auto idx = find(it.key());
    if (!idx) return idx;
    if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit"));
    return idx;
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

ReadResult<void> for_each_element(const json& value, const std::function<ReadResult<void>(const json&)>& read_element) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  for (const auto& e : value) {
    auto r = read_element(e);
    if (!r) return r;
  }
  return {};
}

namespace detail {

ReadResult<void> read_members(const json& value, std::string_view type_name, std::size_t member_count,
                              const std::function<std::string_view(std::size_t)>& name_of,
                              const std::function<bool(std::size_t)>& required,
                              const std::function<ReadResult<void>(std::size_t, const json&)>& read) {
  if (value.is_object()) {
    std::vector<bool> seen(member_count, false);
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < member_count; ++i) {
        if (name_of(i) != it.key()) continue;
        auto r = read(i, it.value());
        if (!r) return r;
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < member_count; ++i)
      if (!seen[i] && required(i)) return std::unexpected(missing_field(name_of(i)));
    return {};
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < member_count; ++i) {
      if (i < value.size()) {
        auto r = read(i, value[i]);
        if (!r) return r;
      } else if (required(i)) {
        return std::unexpected(invalid_length(i, elements_text(type_name, member_count)));
      }
    }
    if (value.size() > member_count)
      return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    return {};
  }
  return std::unexpected(invalid_type(value, fmt::format("struct {}", type_name)));
}

}  // namespace detail

}  // namespace zv::protocol::record_json

namespace zv::protocol::record_json {

std::expected<std::vector<std::string>, RpcParamError> collect_string_args(const json& args) {
  std::vector<std::string> out;
  out.reserve(4);
  if (!args.is_array()) return std::unexpected(RpcParamError{-32602, "'args' must be an array of strings"});
  for (const auto& e : args) {
    if (!e.is_string()) return std::unexpected(RpcParamError{-32602, "'args' entries must be strings"});
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace zv::protocol::record_json
