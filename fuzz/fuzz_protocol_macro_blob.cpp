// OMAC macro blobs and the macro info reply: a blob that decodes encodes to a blob that
// decodes to the same configuration.
#include <cstddef>
#include <cstdint>
#include <span>

#include <zv/core/fatal.hpp>
#include <zv/protocol/ondrel_macro.hpp>

namespace om = zv::protocol::ondrel_macro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in{data, size};
  (void)om::parse_macro_header(in);
  auto r = om::OndrelMacroV1Config::parse(in);
  if (!r) {
    if (r.error().message().empty()) zv::core::fatal("macro: error without text");
    return 0;
  }
  if (!r->validate()) zv::core::fatal("macro: decoded configuration does not validate");
  auto blob = r->to_bytes();
  if (blob.size() != size) zv::core::fatal("macro: re-encoded length differs");
  auto again = om::OndrelMacroV1Config::parse(blob);
  if (!again || *again != *r) zv::core::fatal("macro: blob round trip");
  (void)r->compute_capability_bits();
  return 0;
}
