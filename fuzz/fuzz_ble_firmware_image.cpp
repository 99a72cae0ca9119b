// A firmware image from arbitrary bytes, as `ble dfu image-info`, `ble dfu flash`, `ondrel dfu`
// and the DFU identity read it: the MCUboot header and TLV area are checked or refused with a
// message, and the three readers agree on the hash that names the image on the adapter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include <zv/ble/dfu.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/device_ondrel/dfu.hpp>
#include <zv/device_ondrel/firmware_identity.hpp>

namespace ble_dfu = zv::ble::dfu;
namespace identity = zv::device_ondrel::firmware_identity;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> image{data, size};
  auto header = ble_dfu::parse_image_header(image);
  if (header) {
    if (std::uint64_t{header->header_size} + header->image_size >= size)
      zv::core::fatal("image fuzz: an image without room for its TLV area accepted");
    if (header->hash != zv::core::hex::encode(zv::core::sha256(image)))
      zv::core::fatal("image fuzz: hash of the bytes");
    if (header->embedded_hash.has_value() != header->hash_valid.has_value())
      zv::core::fatal("image fuzz: embedded hash and its check disagree");
  } else if (header.error().message().empty()) {
    zv::core::fatal("image fuzz: refusal without a message");
  }

  auto named = ble_dfu::image_hash_for_state(image);
  if (!named || named->size() != 32) zv::core::fatal("image fuzz: the slot hash is not 32 bytes");
  if (header && header->embedded_hash && zv::core::hex::encode(*named) != *header->embedded_hash)
    zv::core::fatal("image fuzz: the slot hash is not the embedded one");
  const auto usb = zv::device_ondrel::dfu::image_hash(image);
  if (!std::equal(usb.begin(), usb.end(), named->begin(), named->end()))
    zv::core::fatal("image fuzz: the USB and BLE updates name the image differently");

  auto id = identity::firmware_identity_of_image(image);
  if (id) {
    if (!header) zv::core::fatal("image fuzz: identity of an image whose header is refused");
    if (id->target_version != header->version) zv::core::fatal("image fuzz: identity version");
    auto wire = identity::firmware_version_wire_bytes(id->target_version);
    if (!wire || *wire != id->version_bytes) zv::core::fatal("image fuzz: identity version bytes");
    if (!std::equal(id->target_hash.begin(), id->target_hash.end(), named->begin()))
      zv::core::fatal("image fuzz: identity hash is not the slot hash");
  } else if (id.error().empty()) {
    zv::core::fatal("image fuzz: identity refused without a message");
  }
  return 0;
}
