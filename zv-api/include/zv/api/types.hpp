#pragma once
// What the cloud records share: the page envelope, the token-only request, and
// the lenient reader of device types.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/core/json_record.hpp>

namespace zv::api::types {

// The cloud's page envelope over element record T. The envelope does not judge
// its numbers: negative values and more items than page_size are taken as sent.
template <class T>
struct PagedResult {
  std::int64_t total = 0;
  std::vector<T> items;
  std::int64_t current_page = 0;
  std::int64_t total_pages = 0;
  std::optional<std::int64_t> page_size;  // written only when present
  bool operator==(const PagedResult&) const = default;
};

template <class T>
const zv::core::json::Record<PagedResult<T>>& json_record(zv::core::json::For<PagedResult<T>>) {
  namespace j = zv::core::json;
  using P = PagedResult<T>;
  static const j::Record<P> r{"PagedResult",
                              {
                                  j::required("total", &P::total),
                                  j::required("items", &P::items),
                                  j::required("current_page", &P::current_page),
                                  j::required("total_pages", &P::total_pages),
                                  j::optional("page_size", &P::page_size).skip_if_absent(),
                              }};
  return r;
}

// {"token": ...}: the body of every request that sends the login token alone.
struct TokenRequest {
  std::string token;
};
const zv::core::json::Record<TokenRequest>& json_record(zv::core::json::For<TokenRequest>);

}  // namespace zv::api::types

namespace zv::api::json_util {

// Device type numbers of the cloud: 0 none, 1 KBM, 2 NSPro, 3 Xbox360.
//
// The lenient device-type reader: reads one JSON value of any kind and maps it,
// never failing except on malformed or too deeply nested JSON:
// - an integer in the i64 range gives its low 32 bits as i32 (2^32 + 2 -> 2,
//   -1 -> -1); a larger integer, or a number with fraction or exponent, gives 0;
// - "kbm", "keyboardMouse", "keyboard_mouse" -> 1; "nsPro", "nspro",
//   "ns_pro_controller" -> 2; "xbox", "xbox360" -> 3 (exact, case-sensitive);
// - any other string: a decimal i32 with an optional sign and nothing else, or 0;
// - null, booleans, arrays and objects give 0.
zv::core::json::Result<std::int32_t> deserialize_string_or_number(zv::core::json::Source& s);

// The mapping above applied to a value already read.
std::int32_t device_type_from_value(const nlohmann::json& value);

}  // namespace zv::api::json_util
