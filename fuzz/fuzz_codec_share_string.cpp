// Share strings come from the cloud and from other users: the decoder must
// refuse anything malformed with an error value, never crash or over-allocate.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/codec/actionset.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace as = zv::codec::actionset;
  auto value = as::decode_share_string(text);
  if (!value) {
    (void)value.error().message();
    return 0;
  }
  std::uint32_t device_type = size % 5;
  auto groups = as::decode_action_set_share(text, device_type);
  if (groups) {
    // A decoded document encodes again and reads back the same.
    auto again = as::encode_action_groups_share(*groups, device_type);
    if (!again) __builtin_trap();
    auto round = as::decode_action_set_share(*again, device_type);
    if (!round || *round != *groups) __builtin_trap();
  }
  return 0;
}
