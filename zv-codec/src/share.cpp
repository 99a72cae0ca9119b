/*
 * Turns action sets into share strings and back. Encoding normalizes the groups, writes them as
 * compact JSON, gzips that and encodes it as base64; decoding undoes the steps in reverse and
 * normalizes again, so both directions give a full set for the device type. share_string_from_text
 * and decode_share_string do the packing alone, without normalizing.
 */
#include <zv/codec/actionset.hpp>

#include <nlohmann/json.hpp>

#include <zv/core/base64.hpp>
#include <zv/core/gzip.hpp>
#include <zv/core/json_value.hpp>

#include <zv/codec/json_text.hpp>

namespace zv::codec::actionset {

using nlohmann::json;

namespace {

ShareDecodeError not_a_group_array() {
  return ShareDecodeError::json("action set root must be an ActionGroup array");
}

}  // namespace

CodecResult<std::string> encode_action_set_share(const json& document, std::uint32_t device_type) {
  if (!document.is_array()) return std::unexpected(not_a_group_array());
  auto normalized = normalize_action_set(document, device_type);
  if (!normalized) return std::unexpected(normalized.error());
  return share_string_from_text(json_text::write_compact(*normalized));
}

// Packs the text as given; it isn't checked to be JSON.
CodecResult<std::string> share_string_from_text(std::string_view text) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // The fixed header (no name, no time, OS unknown) and fixed level make equal
  // documents give equal strings.
  auto gz = zv::core::gzip::compress(bytes, zv::core::gzip::default_level,
                                     zv::core::gzip::fixed_header);
  if (!gz) return std::unexpected(ShareDecodeError::gzip(zv::core::gzip::message(gz.error())));
  return zv::core::base64::encode(*gz);
}

CodecResult<std::string> encode_action_groups_share(std::span<const json> groups,
                                                    std::uint32_t device_type) {
  // An explicit array, so that no groups at all gives [] and passes the root check; normalization
  // then supplies the defaults.
  json array = json::array();
  for (const auto& g : groups) array.push_back(g);
  return encode_action_set_share(array, device_type);
}

// Each layer must succeed before the next one runs, and the error names the layer that failed.
// Text that isn't valid UTF-8 counts as a gzip error.
CodecResult<json> decode_share_string(std::string_view text) {
  auto raw = zv::core::base64::decode(text);
  if (!raw) return std::unexpected(ShareDecodeError::base64(zv::core::base64::message(raw.error())));
  // Share strings come from the cloud and other users: inflate no more than a
  // generous bound so that a small bomb cannot exhaust memory.
  auto inflated = zv::core::gzip::decompress(*raw, max_share_json_bytes);
  if (!inflated) {
    return std::unexpected(ShareDecodeError::gzip(zv::core::gzip::message(inflated.error())));
  }
  // Only a view: inflated owns the bytes and must stay alive until parse has read them.
  std::string_view utf8(reinterpret_cast<const char*>(inflated->data()), inflated->size());
  if (!zv::core::json::is_valid_utf8(utf8)) {
    return std::unexpected(ShareDecodeError::gzip("stream did not contain valid UTF-8"));
  }
  return json_text::parse(utf8);
}

CodecResult<std::vector<json>> decode_action_set_share(std::string_view text,
                                                       std::uint32_t device_type) {
  auto value = decode_share_string(text);
  if (!value) return std::unexpected(value.error());
  auto normalized = normalize_action_set(*value, device_type);
  if (!normalized) return std::unexpected(normalized.error());
  if (!normalized->is_array()) return std::unexpected(not_a_group_array());
  std::vector<json> groups;
  groups.reserve(normalized->size());
  // normalized is a local, so its groups can be moved out and not copied.
  for (auto& g : *normalized) groups.push_back(std::move(g));
  return groups;
}

}  // namespace zv::codec::actionset
