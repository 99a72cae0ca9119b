#include <zv/api/types.hpp>

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace zv::api::types {

const zv::core::json::Record<TokenRequest>& json_record(zv::core::json::For<TokenRequest>) {
  namespace j = zv::core::json;
  static const j::Record<TokenRequest> r{"TokenRequest", {j::required("token", &TokenRequest::token)}};
  return r;
}

}  // namespace zv::api::types

namespace zv::api::json_util {

namespace {

std::int32_t device_type_from_text(const std::string& s) {
  if (s == "kbm" || s == "keyboardMouse" || s == "keyboard_mouse") return 1;
  if (s == "nsPro" || s == "nspro" || s == "ns_pro_controller") return 2;
  if (s == "xbox" || s == "xbox360") return 3;
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  // Read the magnitude wide so that "-2147483648" is accepted and one more is not.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return 0;
  const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  if (magnitude > limit) return 0;
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                  : static_cast<std::int32_t>(magnitude);
}

}  // namespace

std::int32_t device_type_from_value(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
  }
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(i)));
  }
  if (value.is_string()) return device_type_from_text(value.get<std::string>());
  return 0;
}

zv::core::json::Result<std::int32_t> deserialize_string_or_number(zv::core::json::Source& s) {
  auto tree = s.take_tree();
  if (!tree) return std::unexpected(std::move(tree.error()));
  return device_type_from_value(*tree);
}

}  // namespace zv::api::json_util
