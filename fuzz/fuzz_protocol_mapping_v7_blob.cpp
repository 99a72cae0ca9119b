// R2O7 mapping blobs: a blob that decodes encodes back to exactly the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zv/core/fatal.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

using zv::protocol::jc2::Jc2MappingV7Config;

// Decodes the input once and holds the accepted table to its bytes, its entry limit and a finalize
// that must leave it alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in{data, size};
  auto r = Jc2MappingV7Config::decode(in);
  if (!r) {
    if (r.error().message().empty()) zv::core::fatal("v7: error without text");
    return 0;
  }
  // Comparing whole vectors checks the length too, so a blob accepted with extra bytes after the
  // table fails here.
  if (r->to_bytes() != std::vector<std::uint8_t>(in.begin(), in.end())) zv::core::fatal("v7: blob round trip");
  if (r->entries.size() > 96) zv::core::fatal("v7: too many entries accepted");
  (void)zv::protocol::jc2::check_nspro_y_directions(*r);
  auto copy = *r;
  copy.finalize();
  if (copy != *r) zv::core::fatal("v7: finalize changed a decoded table");
  return 0;
}
