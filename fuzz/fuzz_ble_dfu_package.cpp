// A firmware package (zip) from arbitrary bytes, as both updates open it: the BLE update reads
// it from memory and prefers the known image names, the USB update reads the file and takes
// its first ".bin" entry. Each yields an image no larger than the bound, or a message; never
// a fault, a hang or memory beyond the bound, whatever the archive claims.
#include <cstddef>
#include <cstdint>
#include <span>

#include <zv/ble/dfu.hpp>
#include <zv/core/fatal.hpp>
#include <zv/device_ondrel/dfu.hpp>

#include "support/scratch.hpp"

namespace ble_dfu = zv::ble::dfu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> package{data, size};
  auto ble = ble_dfu::extract_image_from_zip(package);
  if (ble) {
    if (ble->size() > ble_dfu::max_image_bytes) zv::core::fatal("package fuzz: BLE image past the bound");
    (void)ble_dfu::parse_image_header(*ble);
  } else if (ble.error().message().empty()) {
    zv::core::fatal("package fuzz: BLE refusal without a message");
  }

  const auto path = zv::fuzz::scratch() / "package.zip";
  zv::fuzz::write_file(path, package);
  auto usb = zv::device_ondrel::dfu::extract_firmware_from_zip(path);
  if (usb) {
    if (usb->size() > ble_dfu::max_image_bytes) zv::core::fatal("package fuzz: USB image past the bound");
    (void)zv::device_ondrel::dfu::image_hash(*usb);
  } else if (usb.error().message().empty()) {
    zv::core::fatal("package fuzz: USB refusal without a message");
  }

  // The command path: a ".zip" name is opened as a package, through the bounded file reader.
  auto loaded = ble_dfu::load_image(path.string());
  if (loaded.has_value() != ble.has_value() || (loaded && *loaded != *ble))
    zv::core::fatal("package fuzz: the file and the bytes read differently");
  return 0;
}
