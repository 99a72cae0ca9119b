// CBOR: arbitrary bytes decode or fail cleanly; a decoded value must survive
// encode and decode unchanged, and its encoding must be stable.
#include <cstddef>
#include <cstdint>

#include <zv/core/cbor.hpp>
#include <zv/core/fatal.hpp>

namespace cbor = zv::core::cbor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input{data, size};
  auto decoded = cbor::decode_prefix(input);
  if (!decoded) {
    if (decoded.error().offset > size) zv::core::fatal("cbor: error offset past the input");
    if (cbor::message(decoded.error()).empty()) zv::core::fatal("cbor: error without a message");
    return 0;
  }
  if (decoded->consumed == 0 || decoded->consumed > size) zv::core::fatal("cbor: bad consumed count");

  const auto encoded = cbor::encode(decoded->value);
  auto again = cbor::decode(encoded);
  if (!again) zv::core::fatal("cbor: our own encoding did not decode");
  if (!(*again == decoded->value)) zv::core::fatal("cbor: value changed across encode and decode");
  if (cbor::encode(*again) != encoded) zv::core::fatal("cbor: encoding is not stable");
  return 0;
}
